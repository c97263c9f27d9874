/*
 * Writes each event to standard error and to an optional sink, and masks named members of JSON
 * texts. Both outputs get their message through printable(), so neither receives a raw line break.
 * Masking is a separate step: log() does not call maskJsonSecrets(), so callers run it first and
 * log its result. The console, colour and sink settings are read without a lock.
 */
#include "veltrane_log/logger.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace veltrane {

Logger& Logger::instance() {
    static Logger logger;
    return logger;
}

// The terminal is tested once, at the first use of the log; a later redirection changes nothing
// unless setColours() is called.
Logger::Logger()
    : _colours(::isatty(STDERR_FILENO) == 1) {}

QString Logger::label(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return QStringLiteral("DEBUG");
    case LogLevel::Info:
        return QStringLiteral("INFO");
    case LogLevel::Error:
        return QStringLiteral("ERROR");
    }
    return QStringLiteral("INFO");
}

QString Logger::printable(const QString& message) {
    // Escapes only where needed: most lines have nothing to escape and are short.
    const auto needsWork = [](QChar c) {
        const char16_t u = c.unicode();
        // Besides the ASCII controls this covers 0x80 to 0x9f, where 0x9b can start a terminal
        // sequence, and the Unicode line and paragraph separators.
        return u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029;
    };
    if (message.size() <= kMaxMessage && std::none_of(message.begin(), message.end(), needsWork)) {
        return message;
    }
    // The cut counts characters before escaping, so the result can be longer than kMaxMessage:
    // 5000 line feeds give 4096 two-character escapes and a note of 904 more.
    const QStringView kept = QStringView(message).left(kMaxMessage);
    QString out;
    out.reserve(kept.size() + 64);
    for (const QChar c : kept) {
        if (!needsWork(c)) {
            out += c;
            continue;
        }
        switch (c.unicode()) {
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    if (message.size() > kMaxMessage) {
        out += QStringLiteral("… [%1 more characters]").arg(message.size() - kMaxMessage);
    }
    return out;
}

QString Logger::formatLine(LogLevel level, const QString& message) {
    // Both places are filled in one pass, so a "%1" inside the message stays as it is.
    return QStringLiteral("[%1] %2").arg(label(level), printable(message));
}

void Logger::setSink(Sink sink) {
    _sink = std::move(sink);
}

void Logger::log(LogLevel level, const QString& message) {
    if (_console) {
        QByteArray line;
        if (_colours) {
            // The colour codes go around the formatted line, since printable() would escape them
            // if they were part of the message.
            const char* colour = level == LogLevel::Error  ? "\x1b[31m"
                                 : level == LogLevel::Info ? "\x1b[36m"
                                                           : "\x1b[90m";
            line = QByteArray(colour) + formatLine(level, message).toUtf8() + "\x1b[0m\n";
        } else {
            line = formatLine(level, message).toUtf8() + '\n';
        }
        // One write per line keeps lines from different threads whole.
        const char* data = line.constData();
        qsizetype left = line.size();
        // A partial write is continued where it stopped; an error ends the loop and drops the rest
        // of the line.
        while (left > 0) {
            const ssize_t n = ::write(STDERR_FILENO, data, static_cast<size_t>(left));
            if (n <= 0) {
                break;
            }
            data += n;
            left -= n;
        }
    }
    if (_sink) {
        _sink(level, printable(message));
    }
}

namespace {
// A matching member is replaced whole, whatever its type, and not entered: with the key "token",
// {"a":1,"token":{"b":2}} becomes {"a":1,"token":"***"}. Names must match exactly, including case.
void maskIn(nlohmann::ordered_json& value, std::initializer_list<std::string_view> keys) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            bool secret = false;
            for (auto key : keys) {
                if (it.key() == key) {
                    secret = true;
                }
            }
            if (secret) {
                it.value() = "***";
            } else {
                maskIn(it.value(), keys);
            }
        }
    } else if (value.is_array()) {
        for (auto& element : value) {
            maskIn(element, keys);
        }
    }
}
} // namespace

QString maskJsonSecrets(const QString& json, std::initializer_list<std::string_view> keys) {
    // Masking and writing recurse once per level, so a text nested thousands of levels deep
    // would overflow the stack; nothing the program logs comes near this depth.
    constexpr int maxDepth = 64;
    bool tooDeep = false;
    auto parsed = nlohmann::ordered_json::parse(
        json.toStdString(),
        [&tooDeep](int depth, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json&) {
            // Once set, the flag stays set, so everything parsed after the first part that is too
            // deep is refused as well.
            tooDeep = tooDeep || depth > maxDepth;
            return !tooDeep;
        },
        false);
    // Tested before the parse result, which no longer holds the whole text once the callback has
    // refused a part.
    if (tooDeep) {
        return QStringLiteral("<text of %1 characters nested deeper than %2 levels>")
            .arg(json.size())
            .arg(maxDepth);
    }
    if (parsed.is_discarded()) {
        return QStringLiteral("<unreadable text of %1 characters>").arg(json.size());
    }
    maskIn(parsed, keys);
    return QString::fromStdString(parsed.dump());
}

} // namespace veltrane
