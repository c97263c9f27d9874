#include "veltrane_runtime/rpc_line_framing.h"

namespace veltrane {

QByteArray encodeUtf16Line(const QString& line) {
    const qsizetype units = line.size() + 2;
    QByteArray bytes(units * 2, Qt::Uninitialized);
    char* out = bytes.data();
    auto put = [&out](char16_t unit) {
        *out++ = static_cast<char>(unit & 0xff);
        *out++ = static_cast<char>(unit >> 8);
    };
    for (const QChar c : line) {
        put(c.unicode());
    }
    put(u'\r');
    put(u'\n');
    return bytes;
}

QString Utf16ChunkDecoder::decode(const char* data, qsizetype size) {
    QString text;
    text.reserve((size + 1) / 2);
    qsizetype i = 0;
    bool ended = false;
    auto take = [&text, &ended](unsigned char low, unsigned char high) {
        const char16_t unit = static_cast<char16_t>(low | (high << 8));
        if (unit == 0) {
            ended = true;
        } else if (!ended) {
            text.append(QChar(unit));
        }
    };
    if (_hasCarry && size > 0) {
        take(static_cast<unsigned char>(_carry), static_cast<unsigned char>(data[0]));
        _hasCarry = false;
        i = 1;
    }
    for (; i + 1 < size; i += 2) {
        take(static_cast<unsigned char>(data[i]), static_cast<unsigned char>(data[i + 1]));
    }
    // The byte stream keeps its pairing even past a NUL, so the odd byte is kept either way.
    if (i < size) {
        _carry = data[i];
        _hasCarry = true;
    }
    return text;
}

QStringList Utf16LineCutter::feed(const QString& chunk) {
    QStringList lines;
    const qsizetype size = chunk.size();
    qsizetype i = 0;
    if (_afterCR && size > 0) {
        _afterCR = false;
        if (chunk.at(0) == u'\n') {
            i = 1;
        }
    }
    qsizetype lineStart = i;
    for (; i < size; ++i) {
        const QChar c = chunk.at(i);
        if (c != u'\n' && c != u'\r') {
            continue;
        }
        keep(QStringView(chunk).mid(lineStart, i - lineStart));
        if (_discarding) {
            // The end of a line that grew too long: what follows is the next line.
            _discarding = false;
        } else {
            lines.append(_pending);
        }
        _pending.clear();
        if (c == u'\r') {
            if (i + 1 < size) {
                if (chunk.at(i + 1) == u'\n') {
                    ++i;
                }
            } else {
                _afterCR = true;
            }
        }
        lineStart = i + 1;
    }
    keep(QStringView(chunk).mid(lineStart));
    return lines;
}

void Utf16LineCutter::keep(QStringView text) {
    if (_discarding) {
        return;
    }
    if (_pending.size() + text.size() > _maxLineLength) {
        // Nothing real is this long: drop what came so far and everything up to the next line
        // end, so a peer that never ends a line cannot grow memory without bound.
        _pending = QString();
        _discarding = true;
        ++_droppedLines;
        return;
    }
    _pending.append(text);
}

} // namespace veltrane
