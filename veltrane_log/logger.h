#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>

namespace veltrane {

enum class LogLevel { Debug, Info, Error };

// The program-wide log: one line per event, the level's label and the message, no time stamp.
// A message is written as one line whatever it holds (see printable()).
// Every level passes. Lines go to standard error in one write each, so the pipe worker threads
// can log without interleaving half lines; colours only when standard error is a terminal.
//
// Nothing that reaches this class may carry a password, second-factor code or session token:
// callers mask such values before logging (see maskJsonSecrets).
class Logger {
public:
    using Sink = std::function<void(LogLevel, const QString& message)>;

    static Logger& instance();

    void debug(const QString& message) { log(LogLevel::Debug, message); }
    void info(const QString& message) { log(LogLevel::Info, message); }
    void error(const QString& message) { log(LogLevel::Error, message); }
    void log(LogLevel level, const QString& message);

    // Extra receiver of every event besides the console (tests read the log through it).
    // Install it before worker threads start and remove it after they end.
    void setSink(Sink sink);
    // Overrides the terminal detection for colours.
    void setColours(bool enabled) { _colours = enabled; }
    bool colours() const { return _colours; }
    // Silences the console (tests that only want the sink).
    void setConsole(bool enabled) { _console = enabled; }
    // Whether a line logged now goes anywhere: callers skip building costly lines (masked
    // replies) when it does not.
    bool listening() const { return _console || static_cast<bool>(_sink); }

    static QString label(LogLevel level);
    // The longest message written whole; the rest of a longer one is counted, not quoted (a
    // reply from the service can be megabytes long).
    static constexpr qsizetype kMaxMessage = 4096;
    // `message` as one safe line: cut to kMaxMessage characters, and every control character
    // (line breaks, escape sequences that would drive the terminal) written as an escape, so
    // no text from outside can forge a line or change the terminal.
    static QString printable(const QString& message);
    // The exact line written for an event, without colours and without the line feed.
    static QString formatLine(LogLevel level, const QString& message);

private:
    Logger();
    bool _colours = false;
    bool _console = true;
    Sink _sink;
};

inline Logger& logger() {
    return Logger::instance();
}

// Replaces the value of every member named in `keys` (at any depth) of the JSON text `json`
// with "***". Texts that are not JSON come back with nothing of them shown beyond their size,
// since a broken line may still hold a secret.
QString maskJsonSecrets(const QString& json, std::initializer_list<std::string_view> keys);

} // namespace veltrane
