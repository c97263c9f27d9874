#pragma once

#include <QString>

namespace veltrane::sim {

// The folder of the service's sockets: `override` when given, else $VELTRANE_PIPE_DIR, else
// $XDG_RUNTIME_DIR, else /tmp/veltrane-<uid>.
QString resolvePipeDir(const QString& override);

// Makes `dir` (mode 0700) when it is missing and checks that it is safe to put our sockets in:
// a folder owned by us (or root, for the system runtime folder) that nobody else may write to.
// Returns an empty text when it is fine, else why not.
QString preparePipeDir(const QString& dir);

} // namespace veltrane::sim
