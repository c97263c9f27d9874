/*
 * Turns chunks of bytes into lines and lines back into bytes. feed() rebuilds code units from byte
 * pairs, cuts them at line ends and passes each finished line through endLine(), while the odd
 * byte, unfinished text, waiting CR and discard state carry over to the next call. Chunks must
 * therefore be fed in stream order.
 */
#include "tools/veltraned_sim/line_codec.h"

namespace veltrane::sim {

Utf16LineReader::Utf16LineReader(qsizetype maxLineUnits)
    : _max(maxLineUnits) {}

void Utf16LineReader::endLine(QList<ReadLine>& out, LineEnd end) {
    if (_discarding) {
        _discarding = false;
        // An overlong line is counted here, when its end arrives, not when it passes the limit.
        ++_overlong;
    } else {
        out.append(ReadLine{_pending, end});
    }
    _pending.clear();
}

QList<ReadLine> Utf16LineReader::feed(const QByteArray& bytes) {
    QByteArray data = _oddByte + bytes;
    _oddByte.clear();
    if (data.size() % 2 != 0) {
        _oddByte = data.right(1);
        data.chop(1);
    }
    QString text(data.size() / 2, Qt::Uninitialized);
    auto* units = text.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto lo = static_cast<unsigned char>(data[2 * i]);
        const auto hi = static_cast<unsigned char>(data[2 * i + 1]);
        units[i] = QChar(static_cast<char16_t>(lo | (hi << 8)));
    }

    QList<ReadLine> lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    auto takeSlice = [&](qsizetype end) {
        if (_discarding || end <= start) {
            return;
        }
        // A line of exactly _max units is kept; one more drops the text gathered so far and the
        // rest up to the line end.
        if (_pending.size() + (end - start) > _max) {
            _discarding = true;
            _pending.clear();
            return;
        }
        _pending.append(QStringView(text).mid(start, end - start));
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (_crWaiting) {
            _crWaiting = false;
            if (c == u'\n') {
                endLine(lines, LineEnd::CrLf);
                start = i + 1;
                continue;
            }
            // The unit after a lone CR belongs to the next line: in "A\rB", "A" is delivered at B,
            // and start already points to B.
            endLine(lines, LineEnd::Cr);
        }
        if (c == u'\r') {
            takeSlice(i);
            _crWaiting = true;
            start = i + 1;
        } else if (c == u'\n') {
            takeSlice(i);
            endLine(lines, LineEnd::Lf);
            start = i + 1;
        }
    }
    takeSlice(n);
    return lines;
}

QByteArray encodeUtf16Line(QStringView line, QStringView eol) {
    QByteArray out((line.size() + eol.size()) * 2, Qt::Uninitialized);
    qsizetype k = 0;
    for (QStringView part : {line, eol}) {
        for (const QChar c : part) {
            const char16_t u = c.unicode();
            out[k++] = static_cast<char>(u & 0xff);
            out[k++] = static_cast<char>(u >> 8);
        }
    }
    return out;
}

} // namespace veltrane::sim
