#pragma once

// Line framing on the service's pipes: UTF-16 little-endian code units, one line per envelope.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace veltrane {

// One outgoing line: the text, then CR LF, as UTF-16 little-endian code units, with no byte
// order mark and no terminating NUL (exactly twice as many bytes as code units).
QByteArray encodeUtf16Line(const QString& line);

// Turns the bytes of successive reads into text. A stream socket may cut between the two bytes
// of a code unit, so an odd last byte waits for the next read. A read's text ends before its
// first NUL code unit. Code units are copied as they are (no validation), so the halves of a
// surrogate pair that arrive in different reads join up again in the line cutter.
class Utf16ChunkDecoder {
public:
    QString decode(const char* data, qsizetype size);

private:
    bool _hasCarry = false;
    char _carry = 0;
};

// Cuts the stream of decoded chunks into lines. A line ends at LF, at CR LF, or at a CR not
// followed by LF; the terminator is not part of the line. A CR ending one chunk and an LF
// starting the next count as one CR LF. Text after the last terminator waits for more.
//
// A line longer than the limit is dropped whole: its text is let go as soon as it passes the
// limit, and cutting starts again after its terminator.
class Utf16LineCutter {
public:
    // 16 MiB of UTF-16 text: far above any real reply (a list of 1000 nodes is under 1 MB).
    static constexpr qsizetype kDefaultMaxLineLength = 8 * 1024 * 1024;

    explicit Utf16LineCutter(qsizetype maxLineLength = kDefaultMaxLineLength)
        : _maxLineLength(maxLineLength) {}

    // Adds `chunk` and returns the lines it completes, in order.
    QStringList feed(const QString& chunk);
    // The text after the last terminator.
    const QString& pending() const { return _pending; }
    // How many lines were dropped for their length so far (the one being dropped included).
    qsizetype droppedLines() const { return _droppedLines; }

private:
    void keep(QStringView text);

    QString _pending;
    qsizetype _maxLineLength;
    qsizetype _droppedLines = 0;
    bool _afterCR = false;
    bool _discarding = false;
};

} // namespace veltrane
