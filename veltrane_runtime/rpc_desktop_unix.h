#pragma once

// The Linux side of the pipe API: the service's named pipe \\.\pipe\NAME is the Unix domain
// stream socket DIR/NAME. The helpers below are the rules that decide which socket we talk to;
// they are exposed so they can be checked on their own.

#include <string>
#include <sys/types.h>

namespace veltrane::unixpipe {

// The folder of the service's sockets: $VELTRANE_PIPE_DIR if set, else $XDG_RUNTIME_DIR, else
// /tmp/veltrane-<uid>. Only the last one is a folder we make and vouch for ourselves.
struct PipeDirectory {
    std::string path;
    bool privateFallback = false;
    // Named by VELTRANE_PIPE_DIR: a folder others may share, where a socket path that is a
    // symbolic link is refused.
    bool named = false;
};
PipeDirectory choosePipeDirectory(const char* veltranePipeDir, const char* xdgRuntimeDir,
                                  uid_t uid);

// Makes `path` a folder that only `owner` controls: creates it with mode 0700 when missing, and
// refuses it when it is not a folder (a symbolic link included), belongs to another user, or its
// group or others may write to it. Empty when the folder may be used; otherwise the reason.
std::string preparePrivateDirectory(const std::string& path, uid_t owner);

// NAME of "\\.\pipe\NAME", or empty when the text is not a plain pipe name (a name that would
// leave the folder, like ".." or one holding "/", is not).
std::string pipeBaseName(const std::string& pipeName);

// Why a service whose socket belongs to `peerUid` may not serve a client running as `ourUid`;
// empty when it may (root, or the same user).
std::string peerRefusal(uid_t peerUid, uid_t ourUid);

// Where the socket of `pipeName` is, from the environment, or why it cannot be used.
struct SocketPath {
    std::string path;
    std::string error;        // empty when `path` may be used
    int errorCode = 0;        // errno-style code for lastError() when refused
    bool refuseLinks = false; // the socket file itself must not be a symbolic link
};
SocketPath socketPathForPipe(const std::string& pipeName);

} // namespace veltrane::unixpipe
