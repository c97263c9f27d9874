#pragma once

#include "tools/veltraned_sim/scenario.h"

#include <QString>
#include <map>
#include <optional>

namespace veltrane::sim {

// A refusal of a procedure: the error class of the reply and its data object.
struct Refusal {
    QString errorClass; // "platform", "sdk" or "generic"
    Json data;
};

// Faults the service can be told to show, by --fault on the command line or by the `fault`
// command. Each is off until set and stays until cleared, except drop-after, which fires once.
struct Faults {
    std::optional<QString> preBootError;
    std::optional<QString> mismatchSha; // reported as ciCommitSHA while set
    int dropAfter = 0;                  // drop the link when the Nth request from now arrives
    int requestsCounted = 0;
    std::map<QString, Refusal> refusals; // by procedure name, "*" for every procedure
    bool garbage = false;                // a garbage line before every reply
    bool halfLines = false;              // every line written in four pieces
    int slowMs = 0;                      // replies held back this long
    QString slowProcedure;               // only this procedure's, when not empty
    bool reorder = false;                // replies held 50 ms and sent newest first
    int hugeChars = 0;                   // get_log's content grows to this many characters
    bool routeFail = false;              // routes fall back to ROUTE_INACTIVE instead of coming up
    bool chaos = false;
    quint32 chaosSeed = 1;
    double chaosRate = 0.2;
    bool silent = false;      // links are accepted and requests read, but nothing is written
    bool endlessLine = false; // every link gets one line that never ends
    // "status" or "service": how the route the client cannot read is broken; empty when off.
    QString unreadableRoute;
    // Set by apply(), taken by the service when it makes that route.
    bool unreadableRoutePending = false;
    // The address that replaces every service's local address and the single sign-on page.
    std::optional<QString> foreignAddress;

    // Applies "NAME [ARGS]"; returns an empty text on success, else the problem.
    QString apply(const QString& spec);
    // Clears the fault NAME ("refuse PROC" clears one refusal; "all" clears everything).
    QString clear(const QString& spec);
    Json toJson() const;

    // The fixed identifier reported by build-mismatch without an argument: every hex digit of
    // `sha` mirrored (0<->f, 1<->e, ...), so it always differs from the real one.
    static QString mirroredSha(const QString& sha);
    // A refusal from the words after the procedure name: CLASS [DATA], where DATA is a JSON
    // object or, shorter, a platform code name, an sdk code number or a generic error text.
    static std::optional<Refusal> parseRefusal(const QString& errorClass, const QString& data,
                                               QString* problem);
    // What the scheme fault writes when given no address.
    static QString defaultForeignAddress() { return QStringLiteral("file:///etc/passwd"); }
};

} // namespace veltrane::sim
