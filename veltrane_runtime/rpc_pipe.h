#pragma once

// The small pipe API the named-pipe transport is written against. It is plain C++ on purpose:
// one implementation per platform sits behind it (Unix domain stream sockets on Linux in
// rpc_desktop_unix.cpp; kernel32 named pipes on Windows).

#include <cstdint>
#include <string>

namespace veltrane {

class PipeApi {
public:
    // A pipe handle as an integer: a file descriptor on Linux, a HANDLE on Windows.
    using Handle = std::intptr_t;
    static constexpr Handle kInvalidHandle = -1;
    // The reading worker never asks for more than this per read.
    static constexpr std::uint32_t kMaxReadBytes = 1024;

    virtual ~PipeApi() = default;

    // Whether a handle that openExisting gave names an open pipe. The rule is the platform's: a
    // descriptor is any number from 0 up (a program started with standard input closed is given
    // 0 for its first socket), while a Windows pipe handle is at least 1.
    virtual bool isValid(Handle handle) const = 0;

    // Opens the existing pipe `name` (\\.\pipe\NAME, UTF-8) for reading and writing. Never
    // waits for the service: a pipe that is missing, busy or refused fails at once. Gives
    // kInvalidHandle on failure; lastError() then says why.
    virtual Handle openExisting(const std::string& name) = 0;

    // Blocks until at least one byte arrives and stores at most `capacity` bytes. False when the
    // pipe broke, the other end closed it or cancelIo() released the read.
    virtual bool read(Handle handle, void* buffer, std::uint32_t capacity,
                      std::uint32_t* bytesRead) = 0;

    // Blocks until all `size` bytes are handed to the pipe. False on any failure.
    virtual bool write(Handle handle, const void* data, std::uint32_t size,
                       std::uint32_t* bytesWritten) = 0;

    // Ends all pending and future I/O on the handle; a read blocked in another thread returns
    // false. The handle stays valid (and its number taken) until close().
    virtual bool cancelIo(Handle handle) = 0;

    // Ends the connection to the other side.
    virtual bool disconnect(Handle handle) = 0;

    // Releases the handle. Each handle is closed exactly once.
    virtual bool close(Handle handle) = 0;

    // The error code of the calling thread's last failed call (errno values on Linux,
    // GetLastError values on Windows).
    virtual std::uint32_t lastError() const = 0;

    // This platform's implementation; it keeps no state of its own besides the per-thread
    // last error, so any thread may use it.
    static PipeApi& platform();
};

} // namespace veltrane
