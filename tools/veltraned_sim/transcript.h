#pragma once

#include "tools/veltraned_sim/scenario.h"

#include <QFile>
#include <QString>

namespace veltrane::sim {

// A file of JSON lines, one per request the service received: when, on which link, which
// procedure, its payload with every secret masked, and the class of the reply ("ok",
// "platform", "sdk", "generic", or "dropped" when the link was cut instead, "malformed" for a
// line that was no request). Each line is flushed at once so tests can read it while we run.
class Transcript {
public:
    bool open(const QString& path, QString* error);
    bool isOpen() const { return _file.isOpen(); }

    void request(int link, const QString& reqId, const QString& procedure, const Json& payload,
                 const QString& replyClass);
    void malformed(int link, const QString& reason);

    // Keys whose values never appear in clear: passwords, second-factor codes and anything
    // that is or leads to a session token.
    static Json masked(const Json& payload);

private:
    void write(Json line);
    QFile _file;
};

} // namespace veltrane::sim
