#pragma once

#include <QString>
#include <optional>

namespace veltrane::cli {

// Where the program reads what it asks the user for: the controlling terminal (also when
// standard input is a pipe), or standard input line by line (--password-stdin).
class Prompter {
public:
    explicit Prompter(bool fromStdin)
        : _fromStdin(fromStdin) {}

    // Whether there is a terminal to ask on.
    static bool hasTerminal();

    // Writes `prompt` to the terminal and reads one line; with `secret` nothing typed is shown.
    // From standard input: the next line, without a prompt. Nothing at the end of the input, or
    // without a terminal to ask on.
    std::optional<QString> ask(const QString& prompt, bool secret) const;

private:
    bool _fromStdin;
};

// Whether standard output is a terminal (progress lines are shown only there).
bool stdoutIsTerminal();

} // namespace veltrane::cli
