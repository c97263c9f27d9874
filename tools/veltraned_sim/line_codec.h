#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace veltrane::sim {

// How a line ended. The client is held to CR LF; the others are told apart so that a strict
// service can refuse them.
enum class LineEnd { CrLf, Lf, Cr };

struct ReadLine {
    QString text;
    LineEnd end = LineEnd::CrLf;
};

// Cuts a stream of UTF-16 little-endian bytes into lines. A line ends at LF, at CR LF or at a
// CR not followed by LF; a CR at the end of one chunk and an LF at the start of the next count
// as one CR LF, so a line ended by CR waits for the next code unit, which tells the two apart.
// A stream socket may hand over an odd number of bytes, so the odd byte waits for the next
// chunk; lines are joined as code units, so a surrogate pair split across chunks arrives whole.
class Utf16LineReader {
public:
    // Lines longer than `maxLineUnits` code units are dropped (counted in overlongLines()), so
    // a peer that never ends its line cannot make the buffer grow without bound.
    explicit Utf16LineReader(qsizetype maxLineUnits = 8 * 1024 * 1024);

    QList<ReadLine> feed(const QByteArray& bytes);
    // Code units (and an odd byte, or a line whose CR waits for its LF) not delivered yet.
    bool hasPartialLine() const { return !_pending.isEmpty() || !_oddByte.isEmpty() || _crWaiting; }
    int overlongLines() const { return _overlong; }

private:
    void endLine(QList<ReadLine>& out, LineEnd end);

    qsizetype _max;
    QByteArray _oddByte;
    QString _pending;
    bool _crWaiting = false; // _pending is a whole line ended by CR; is an LF next?
    bool _discarding = false;
    int _overlong = 0;
};

// The bytes of one line: its UTF-16 little-endian code units followed by `eol`.
QByteArray encodeUtf16Line(QStringView line, QStringView eol = u"\r\n");

} // namespace veltrane::sim
