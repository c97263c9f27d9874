#include "veltrane_runtime/rpc_desktop_windows.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <limits>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// These build on windows.h, so they come after it.
#include <aclapi.h>
#include <sddl.h>

namespace veltrane {
namespace winpipe {

namespace {

constexpr const char* kLocalSystemSid = "S-1-5-18";

std::atomic<ErrorSink> g_errorSink{nullptr};

// Like GetLastError, one value per thread; kept apart from it so that whatever runs between a
// failed call and lastError() (a log line, say) cannot overwrite it.
thread_local std::uint32_t t_lastError = 0;

void setError(DWORD code) {
    t_lastError = code;
    ::SetLastError(code);
}

void reportError(const std::string& line) {
    if (const ErrorSink sink = g_errorSink.load(); sink != nullptr) {
        sink(line);
        return;
    }
    std::fprintf(stderr, "[ERROR] %s\n", line.c_str());
}

HANDLE toHandle(PipeApi::Handle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

PipeApi::Handle fromHandle(HANDLE handle) {
    return reinterpret_cast<PipeApi::Handle>(handle);
}

std::string describe(DWORD code) {
    return "error " + std::to_string(code);
}

bool toWide(const std::string& text, std::wstring* wide) {
    if (text.empty()) {
        wide->clear();
        return true;
    }
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return false;
    }
    const int size = static_cast<int>(text.size());
    const int units =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (units <= 0) {
        return false;
    }
    wide->assign(static_cast<std::size_t>(units), L'\0');
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide->data(),
                                 units) == units;
}

std::string sidText(PSID sid) {
    LPSTR text = nullptr;
    if (sid == nullptr || !::ConvertSidToStringSidA(sid, &text)) {
        return {};
    }
    std::string result(text);
    ::LocalFree(text);
    return result;
}

// Closes a kernel handle when the scope ends.
class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE handle)
        : _handle(handle) {}
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ~ScopedHandle() {
        if (_handle != nullptr) {
            ::CloseHandle(_handle);
        }
    }
    HANDLE get() const { return _handle; }

private:
    HANDLE _handle;
};

struct SidLookup {
    std::string sid;
    std::string error;
    DWORD code = 0;
};

SidLookup tokenUserSid(HANDLE process) {
    HANDLE rawToken = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &rawToken)) {
        const DWORD code = ::GetLastError();
        return {{}, "its process token cannot be opened (" + describe(code) + ")", code};
    }
    const ScopedHandle token(rawToken);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) {
        const DWORD code = ::GetLastError();
        return {{}, "its token user cannot be read (" + describe(code) + ")", code};
    }
    // DWORD-sized elements keep the TOKEN_USER inside suitably aligned.
    std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        const DWORD code = ::GetLastError();
        return {{}, "its token user cannot be read (" + describe(code) + ")", code};
    }
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    std::string sid = sidText(user->User.Sid);
    if (sid.empty()) {
        const DWORD code = ::GetLastError();
        return {{}, "its token user has no text form (" + describe(code) + ")", code};
    }
    return {std::move(sid), {}, 0};
}

SidLookup lookUpProcessUser(DWORD processId) {
    HANDLE rawProcess = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (rawProcess == nullptr) {
        const DWORD code = ::GetLastError();
        return {{},
                "process " + std::to_string(processId) + " cannot be opened (" + describe(code) +
                    ")",
                code};
    }
    const ScopedHandle process(rawProcess);
    return tokenUserSid(process.get());
}

// Cancelling has to end the reads and writes that are about to start as well as those already
// waiting in the kernel: CancelIoEx only sees the latter, and a worker that is between two reads
// when the link is stopped would otherwise block in its next ReadFile for good. So each open
// handle has a slot that counts the calls inside ReadFile/WriteFile and remembers a cancel.
// Atomics only: the main loop and the workers share nothing else.
struct HandleSlot {
    std::atomic<PipeApi::Handle> handle{0}; // 0: free
    std::atomic<bool> cancelled{false};
    std::atomic<std::uint32_t> inFlight{0};
};

// The client holds two pipes per link and builds a new link at most every few seconds; a few
// dozen slots leave room for links that are still winding down.
std::array<HandleSlot, 64> g_slots;

HandleSlot* claimSlot(PipeApi::Handle handle) {
    // The system has just handed out this number, so a slot still holding it belongs to a
    // handle that was closed behind our back; its cancel must not stick to the new pipe.
    for (HandleSlot& slot : g_slots) {
        if (slot.handle.load() == handle) {
            slot.cancelled.store(false);
            slot.handle.store(0);
        }
    }
    for (HandleSlot& slot : g_slots) {
        PipeApi::Handle expected = 0;
        if (slot.handle.compare_exchange_strong(expected, handle)) {
            return &slot;
        }
    }
    return nullptr;
}

HandleSlot* findSlot(PipeApi::Handle handle) {
    for (HandleSlot& slot : g_slots) {
        if (slot.handle.load() == handle) {
            return &slot;
        }
    }
    return nullptr;
}

// Marks one ReadFile/WriteFile as under way for the length of the scope.
class IoCall {
public:
    explicit IoCall(HandleSlot* slot)
        : _slot(slot) {
        if (_slot != nullptr) {
            _slot->inFlight.fetch_add(1);
        }
    }
    IoCall(const IoCall&) = delete;
    IoCall& operator=(const IoCall&) = delete;
    ~IoCall() {
        if (_slot != nullptr) {
            _slot->inFlight.fetch_sub(1);
        }
    }
    // Read after this call is counted: either cancelIo() sees the count and keeps cancelling
    // until the call is over, or the call sees the cancel here and never starts.
    bool cancelled() const { return _slot != nullptr && _slot->cancelled.load(); }

private:
    HandleSlot* _slot;
};

} // namespace

void setErrorSink(ErrorSink sink) {
    g_errorSink.store(sink);
}

std::string currentUserSid(std::string* error) {
    const SidLookup found = tokenUserSid(::GetCurrentProcess());
    if (error != nullptr) {
        *error = found.error;
    }
    return found.sid;
}

std::string processUserSid(std::uint32_t processId, std::string* error) {
    const SidLookup found = lookUpProcessUser(processId);
    if (error != nullptr) {
        *error = found.error;
    }
    return found.sid;
}

std::string pipeOwnerSid(PipeApi::Handle pipe, std::string* error) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD code =
        ::GetSecurityInfo(toHandle(pipe), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                          nullptr, nullptr, nullptr, &descriptor);
    std::string sid;
    std::string why;
    if (code != ERROR_SUCCESS) {
        why = "its owner cannot be read (" + describe(code) + ")";
    } else if (owner == nullptr) {
        why = "it has no owner";
    } else {
        sid = sidText(owner);
        if (sid.empty()) {
            why = "its owner has no text form";
        }
    }
    if (descriptor != nullptr) {
        ::LocalFree(descriptor);
    }
    if (error != nullptr) {
        *error = why;
    }
    return sid;
}

ServerIdentity identifyPipeServer(PipeApi::Handle pipe) {
    ServerIdentity identity;
    ULONG processId = 0;
    if (!::GetNamedPipeServerProcessId(toHandle(pipe), &processId)) {
        identity.error = "its server process is unknown (" + describe(::GetLastError()) + ")";
        return identity;
    }
    identity.processId = processId;
    const SidLookup user = lookUpProcessUser(processId);
    if (!user.sid.empty()) {
        identity.userSid = user.sid;
        identity.source = "process token";
        return identity;
    }
    if (user.code != ERROR_ACCESS_DENIED) {
        identity.error = user.error;
        return identity;
    }
    // A standard user may not read a LocalSystem service's token. The pipe's owner tells the
    // same: only the creator's own user (or a group it owns objects as) can stand there.
    std::string ownerError;
    const std::string owner = pipeOwnerSid(pipe, &ownerError);
    if (owner.empty()) {
        identity.error = user.error + ", and " + ownerError;
        return identity;
    }
    identity.userSid = owner;
    identity.source = "pipe owner";
    return identity;
}

std::string serverRefusal(const std::string& serverUserSid, const std::string& trustedUserSid) {
    if (serverUserSid.empty()) {
        return "the user it runs as is unknown";
    }
    if (serverUserSid == kLocalSystemSid ||
        (!trustedUserSid.empty() && serverUserSid == trustedUserSid)) {
        return {};
    }
    return "it runs as " + serverUserSid + ", neither LocalSystem (" + kLocalSystemSid +
           ") nor this user (" + (trustedUserSid.empty() ? "unknown" : trustedUserSid) + ")";
}

std::uint32_t ioCallsInFlight(PipeApi::Handle handle) {
    const HandleSlot* slot = handle == PipeApi::kInvalidHandle ? nullptr : findSlot(handle);
    return slot == nullptr ? 0 : slot->inFlight.load();
}

WindowsPipeApi::WindowsPipeApi(std::string trustedUserSid) {
    // Compared as text, so bring it to the form Windows writes (upper-case "S", no padding).
    if (!trustedUserSid.empty()) {
        PSID sid = nullptr;
        if (::ConvertStringSidToSidA(trustedUserSid.c_str(), &sid)) {
            _trustedUserSid = sidText(sid);
            ::LocalFree(sid);
        }
        if (_trustedUserSid.empty()) {
            // Never trust everyone by mistake: a SID that cannot be read matches no server.
            _trustedUserSid = "(not a SID: " + trustedUserSid + ")";
        }
    }
}

PipeApi::Handle WindowsPipeApi::openExisting(const std::string& name) {
    std::wstring wideName;
    if (!toWide(name, &wideName) || wideName.empty()) {
        reportError("Refusing pipe " + name + ": its name is not valid UTF-8 text");
        setError(ERROR_INVALID_NAME);
        return kInvalidHandle;
    }

    // Synchronous handle (no FILE_FLAG_OVERLAPPED): every call on it blocks its caller, which
    // is what the pipe workers expect. Both pipes are opened for reading and writing.
    HANDLE pipe = ::CreateFileW(wideName.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (fromHandle(pipe) == kInvalidHandle) {
        setError(::GetLastError());
        return kInvalidHandle;
    }
    const Handle handle = fromHandle(pipe);

    // Nothing has been written yet, so a server that is refused here has learnt nothing from
    // us (and a named-pipe server cannot impersonate a client before it has read from it).
    std::string refusal;
    const ServerIdentity server = identifyPipeServer(handle);
    if (!server.error.empty()) {
        refusal = "its server cannot be identified: " + server.error;
    } else {
        std::string trusted = _trustedUserSid;
        std::string ourError;
        if (trusted.empty()) {
            trusted = currentUserSid(&ourError);
        }
        if (trusted.empty()) {
            refusal = "the user this client runs as cannot be read: " + ourError;
        } else if (const std::string why = serverRefusal(server.userSid, trusted); !why.empty()) {
            refusal = "its server (process " + std::to_string(server.processId) + ", by its " +
                      server.source + ") " + why;
        }
    }
    if (!refusal.empty()) {
        ::CloseHandle(pipe);
        reportError("Refusing pipe " + name + ": " + refusal);
        // The caller treats a refused pipe exactly like a missing one; only the line above
        // tells them apart.
        setError(ERROR_FILE_NOT_FOUND);
        return kInvalidHandle;
    }

    if (claimSlot(handle) == nullptr) {
        ::CloseHandle(pipe);
        reportError("Refusing pipe " + name + ": too many pipes are open in this process");
        setError(ERROR_TOO_MANY_OPEN_FILES);
        return kInvalidHandle;
    }
    return handle;
}

bool WindowsPipeApi::read(Handle handle, void* buffer, std::uint32_t capacity,
                          std::uint32_t* bytesRead) {
    *bytesRead = 0;
    if (capacity == 0) {
        setError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const DWORD wanted = std::min(capacity, kMaxReadBytes);
    HandleSlot* slot = findSlot(handle);
    for (;;) {
        const IoCall call(slot);
        if (call.cancelled()) {
            setError(ERROR_OPERATION_ABORTED);
            return false;
        }
        DWORD got = 0;
        if (!::ReadFile(toHandle(handle), buffer, wanted, &got, nullptr)) {
            setError(::GetLastError());
            return false;
        }
        // A zero-length message carries nothing; wait for the next one, as promised.
        if (got > 0) {
            *bytesRead = got;
            return true;
        }
    }
}

bool WindowsPipeApi::write(Handle handle, const void* data, std::uint32_t size,
                           std::uint32_t* bytesWritten) {
    *bytesWritten = 0;
    const IoCall call(findSlot(handle));
    if (call.cancelled()) {
        setError(ERROR_OPERATION_ABORTED);
        return false;
    }
    // One call for the whole line: the service reads each write as one piece.
    DWORD written = 0;
    if (!::WriteFile(toHandle(handle), data, size, &written, nullptr)) {
        setError(::GetLastError());
        return false;
    }
    *bytesWritten = written;
    if (written != size) {
        setError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

bool WindowsPipeApi::cancelIo(Handle handle) {
    HandleSlot* slot = findSlot(handle);
    if (slot != nullptr) {
        slot->cancelled.store(true);
    }
    // CancelIoEx without an OVERLAPPED cancels every pending call on the handle, from any
    // thread of this process. A call counted in flight may still be on its way into the kernel
    // when the first cancel looks, so keep cancelling until every counted call has returned;
    // once released that takes a moment, not an I/O.
    const ULONGLONG giveUpAt = ::GetTickCount64() + 5000;
    for (int round = 0;; ++round) {
        if (!::CancelIoEx(toHandle(handle), nullptr)) {
            const DWORD code = ::GetLastError();
            if (code != ERROR_NOT_FOUND) { // ERROR_NOT_FOUND: nothing was pending
                setError(code);
                return false;
            }
        }
        if (slot == nullptr || slot->inFlight.load() == 0) {
            return true;
        }
        if (::GetTickCount64() >= giveUpAt) {
            reportError("Pipe handle " + std::to_string(handle) +
                        ": a read or write did not end after it was cancelled");
            setError(ERROR_TIMEOUT);
            return false;
        }
        if (round < 100) {
            ::SwitchToThread();
        } else {
            ::Sleep(1);
        }
    }
}

bool WindowsPipeApi::disconnect(Handle handle) {
    if (!::DisconnectNamedPipe(toHandle(handle))) {
        setError(::GetLastError());
        return false;
    }
    return true;
}

bool WindowsPipeApi::close(Handle handle) {
    // Free the slot while the handle still exists: once CloseHandle returns, the same number may
    // come back for another pipe, which must not find this one's cancel.
    if (HandleSlot* slot = findSlot(handle); slot != nullptr) {
        slot->cancelled.store(false);
        slot->handle.store(0);
    }
    if (!::CloseHandle(toHandle(handle))) {
        setError(::GetLastError());
        return false;
    }
    return true;
}

std::uint32_t WindowsPipeApi::lastError() const {
    return t_lastError;
}

} // namespace winpipe

PipeApi& PipeApi::platform() {
    static winpipe::WindowsPipeApi api;
    return api;
}

} // namespace veltrane
