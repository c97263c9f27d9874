#pragma once

// The Windows side of the pipe API: the client end of the service's kernel32 named pipes,
// opened, read, written, cancelled and closed synchronously. Plain C++ and the Windows headers
// only, so it builds with any Windows tool chain (MSVC or mingw-w64) without Qt.
//
// Before a pipe is handed out, its server is identified: the process that serves it must run as
// LocalSystem or as the user this client runs as. Anyone else could have created a pipe of that
// name first and would then read every request we send (sign-in passwords included); such a
// pipe is refused as if it did not exist.

#include "veltrane_runtime/rpc_pipe.h"

#include <cstdint>
#include <string>

namespace veltrane::winpipe {

// Where the layer tells why it refused or gave up: one line per event, without a terminator.
// The default writes "[ERROR] <line>" to standard error, as the program-wide log does; the
// application points it at its logger. Set it before any worker starts; nullptr restores the
// default.
using ErrorSink = void (*)(const std::string& line);
void setErrorSink(ErrorSink sink);

// The text form (S-1-...) of the user a process runs as: this process's for currentUserSid(),
// the process `processId`'s for processUserSid(). Empty, with `error` set, when it cannot be
// read.
std::string currentUserSid(std::string* error = nullptr);
std::string processUserSid(std::uint32_t processId, std::string* error = nullptr);

// The owner of the pipe object behind `pipe` (S-1-...), or empty with `error` set. The creator
// of a pipe cannot name anyone but itself as owner, so this identifies a server whose process
// token we may not read (a LocalSystem service seen from a standard user's client).
std::string pipeOwnerSid(PipeApi::Handle pipe, std::string* error = nullptr);

// Who serves the pipe behind a client handle.
struct ServerIdentity {
    std::uint32_t processId = 0; // from GetNamedPipeServerProcessId; 0 when unknown
    std::string userSid;         // the user it runs as; empty when unknown
    std::string source;          // "process token" or "pipe owner"
    std::string error;           // why it could not be identified; empty when it was
};
ServerIdentity identifyPipeServer(PipeApi::Handle pipe);

// Why a server running as `serverUserSid` may not serve a client that trusts `trustedUserSid`;
// empty when it may (LocalSystem, or the trusted user itself).
std::string serverRefusal(const std::string& serverUserSid, const std::string& trustedUserSid);

// How many reads and writes on `handle` are inside ReadFile or WriteFile at this moment (a
// handle from openExisting; 0 for any other).
std::uint32_t ioCallsInFlight(PipeApi::Handle handle);

class WindowsPipeApi final : public PipeApi {
public:
    // `trustedUserSid`: the user whose services we accept besides LocalSystem. Empty means the
    // user this process runs as, which is what the application wants.
    explicit WindowsPipeApi(std::string trustedUserSid = {});

    // At least 1: CreateFileW gives INVALID_HANDLE_VALUE (-1) on failure and never NULL.
    bool isValid(Handle handle) const override { return handle >= 1; }
    Handle openExisting(const std::string& name) override;
    bool read(Handle handle, void* buffer, std::uint32_t capacity,
              std::uint32_t* bytesRead) override;
    bool write(Handle handle, const void* data, std::uint32_t size,
               std::uint32_t* bytesWritten) override;
    bool cancelIo(Handle handle) override;
    bool disconnect(Handle handle) override;
    bool close(Handle handle) override;
    std::uint32_t lastError() const override;

private:
    std::string _trustedUserSid;
};

} // namespace veltrane::winpipe
