// The Windows pipe layer against real named pipes: this program plays the service with
// CreateNamedPipeW (in its own process, or in a child process started from the same executable)
// and drives the layer the way the pipe workers do. Plain C++ and the Windows API, so it builds
// with mingw-w64 and runs under Wine as well as on Windows.

#include "veltrane_runtime/rpc_desktop_windows.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// These build on windows.h, so they come after it.
#include <sddl.h>
#include <winternl.h>

// Declared by hand for the one call that reads a handle's file mode. The C linkage has to stay, or
// the linker would look for a C++-mangled name.
extern "C" NTSTATUS NTAPI NtQueryInformationFile(HANDLE file, PIO_STATUS_BLOCK status,
                                                 PVOID information, ULONG length,
                                                 FILE_INFORMATION_CLASS informationClass);

namespace {

using veltrane::PipeApi;
using veltrane::winpipe::WindowsPipeApi;
namespace winpipe = veltrane::winpipe;
using Bytes = std::vector<char>;

// ---------------------------------------------------------------------------------------------
// A small harness: a failed check ends its case by exception, so the fixtures' destructors
// release whatever the case held.

struct CheckFailed {};

std::string show(const std::string& value) {
    return "\"" + value + "\"";
}
// Needed for string literals: without it a const char* would pick the bool overload, because
// pointer to bool is a built-in conversion and ranks before the one to std::string.
std::string show(const char* value) {
    return show(std::string(value));
}
std::string show(bool value) {
    return value ? "true" : "false";
}
// Takes the integers of every width, such as DWORD, handles and sizes. A bool is integral too, but
// the plain overload above wins for it.
template <typename T>
requires std::is_integral_v<T> std::string show(T value) {
    return std::to_string(value);
}

// Prints the failure and throws CheckFailed, which wmain catches. Use the CHECK macros only on the
// thread that runs the case: an exception that leaves a std::thread's function terminates the
// whole program.
[[noreturn]] void failCheck(const char* file, int line, const std::string& what,
                            const std::string& detail) {
    std::printf("    %s:%d: check failed: %s%s%s\n", file, line, what.c_str(),
                detail.empty() ? "" : "\n      ", detail.c_str());
    throw CheckFailed{};
}

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            failCheck(__FILE__, __LINE__, #condition, {});                                         \
        }                                                                                          \
    } while (false)

// Evaluates each argument once and binds the results, so a call with effects, such as opening a
// pipe, is not repeated for the message. The actual value is computed before the expected one.
#define CHECK_EQ(actual, expected)                                                                 \
    do {                                                                                           \
        const auto& actual_ = (actual);                                                            \
        const auto& expected_ = (expected);                                                        \
        if (!(actual_ == expected_)) {                                                             \
            failCheck(__FILE__, __LINE__, #actual " == " #expected,                                \
                      "got " + show(actual_) + ", expected " + show(expected_));                   \
        }                                                                                          \
    } while (false)

#define CHECK_CONTAINS(text, part)                                                                 \
    do {                                                                                           \
        const std::string text_ = (text);                                                          \
        const std::string part_ = (part);                                                          \
        if (text_.find(part_) == std::string::npos) {                                              \
            failCheck(__FILE__, __LINE__, #text " contains " #part,                                \
                      show(text_) + " lacks " + show(part_));                                      \
        }                                                                                          \
    } while (false)

// Facts about the system under test that are worth seeing in the log but are not checked.
void note(const std::string& text) {
    std::printf("    note: %s\n", text.c_str());
}

// Bound for waits on things that should happen at once; only a fault gets near it.
constexpr DWORD kPatienceMs = 10000;

// Waits for a condition another thread makes true, giving that thread the processor meanwhile.
bool waitUntil(const std::function<bool()>& condition) {
    // One deadline for the whole wait. The condition is tested before the clock, so something
    // already true succeeds at once; after the deadline the result is false and the caller's CHECK
    // ends the case.
    const ULONGLONG giveUpAt = ::GetTickCount64() + kPatienceMs;
    while (!condition()) {
        if (::GetTickCount64() >= giveUpAt) {
            return false;
        }
        ::SwitchToThread();
    }
    return true;
}

// The layer's error lines, as the application's logger would receive them.
std::vector<std::string> g_errorLines;
// Set as the layer's error sink in wmain. It appends without a lock and the list is never emptied
// here, so a case that counts lines clears the list first and then opens its pipes on its own
// thread.
void collectErrorLine(const std::string& line) {
    g_errorLines.push_back(line);
}

std::string toUtf8(const std::wstring& wide) {
    // Asks for the size first, then converts. The length is passed explicitly, so no terminating
    // NUL is counted. An empty string gives size 0 and an empty result.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                          nullptr, nullptr);
    return text;
}

// The process id keeps two runs at the same time apart. Within one run a base may be used again
// once the earlier pipe is closed, as the cases that loop over rows do.
std::wstring testPipeName(const std::wstring& base) {
    return L"\\\\.\\pipe\\veltrane_test_" + base + L"_" + std::to_wstring(::GetCurrentProcessId());
}

// A text as the pipes carry it: UTF-16 little-endian code units, no byte-order mark, no NUL.
Bytes utf16Bytes(const std::u16string& text) {
    Bytes bytes;
    // Low byte first, then high: u'é' (00E9) becomes E9 00. Characters beyond U+FFFF are already
    // two units in the string and need nothing special.
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// The layer's handle is the Windows HANDLE as an integer, so the checks can pass it straight to
// the system's own functions.
HANDLE raw(PipeApi::Handle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// ---------------------------------------------------------------------------------------------
// Fixtures

// The service's end of one pipe.
class ServerPipe {
public:
    struct Options {
        // Byte mode is a plain stream without message boundaries. Only the write test asks for
        // message mode, to be able to count writes.
        DWORD mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE;
        DWORD bufferBytes = 64 * 1024;
        // Used only while the constructor runs; the caller keeps ownership and may free the
        // descriptor afterwards.
        SECURITY_ATTRIBUTES* security = nullptr;
    };

    explicit ServerPipe(const std::wstring& pipeName)
        : ServerPipe(pipeName, Options{}) {}
    ServerPipe(const std::wstring& pipeName, Options options)
        : name(pipeName) {
        // At most one instance: a second client of the same name gets ERROR_PIPE_BUSY, which one
        // of the cases relies on. PIPE_WAIT makes the server's own calls block.
        handle = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, options.mode | PIPE_WAIT, 1,
                                    options.bufferBytes, options.bufferBytes, 0, options.security);
        // Kept at once, because any later system call may overwrite the thread's last error.
        createError = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    }
    ServerPipe(const ServerPipe&) = delete;
    ServerPipe& operator=(const ServerPipe&) = delete;
    ~ServerPipe() { close(); }

    bool created() const { return handle != INVALID_HANDLE_VALUE; }
    std::string utf8Name() const { return toUtf8(name); }

    // True when a client has connected (before or during this call).
    bool clientConnected() const {
        // A client that opened the pipe before this call makes ConnectNamedPipe return FALSE with
        // ERROR_PIPE_CONNECTED, which is success here. With no client yet, the call blocks until
        // one comes.
        return ::ConnectNamedPipe(handle, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED;
    }

    void close() {
        // Can be called twice: a case may end the pipe itself and the destructor then does
        // nothing.
        if (created()) {
            ::CloseHandle(handle);
            handle = INVALID_HANDLE_VALUE;
        }
    }

    // One ReadFile; false with `error` set when it fails.
    bool readOnce(Bytes* bytes, DWORD* error) const {
        bytes->assign(64 * 1024, '\0');
        DWORD got = 0;
        const BOOL ok =
            ::ReadFile(handle, bytes->data(), static_cast<DWORD>(bytes->size()), &got, nullptr);
        *error = ok ? 0 : ::GetLastError();
        // Done after a failure as well, because ERROR_MORE_DATA comes with the bytes that did fit.
        bytes->resize(got);
        return ok;
    }

    // One message of a message-mode pipe, however many reads it takes; false when a read fails
    // for another reason than the message going on.
    bool readMessage(Bytes* message) const {
        message->clear();
        for (;;) {
            Bytes part;
            DWORD error = 0;
            const bool ok = readOnce(&part, &error);
            // Appended before the result is looked at, since the part read together with
            // ERROR_MORE_DATA belongs to the message. A message of 80004 bytes, for example, is
            // larger than one 65536-byte buffer and takes a second read.
            message->insert(message->end(), part.begin(), part.end());
            if (ok) {
                return true;
            }
            if (error != ERROR_MORE_DATA) {
                return false;
            }
        }
    }

    // Blocks while the pipe's buffer is full. A caller that reads on the same thread must
    // therefore stay below the buffer size.
    bool writeAll(const Bytes& bytes) const {
        DWORD written = 0;
        return ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                           nullptr) &&
               written == bytes.size();
    }

    std::wstring name;
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD createError = 0;
};

// A client handle of the layer, closed through the layer when the case ends.
class ClientPipe {
public:
    // The error is fetched directly after the failed open, before another call to the layer can
    // replace it. It is 0 when the open succeeded.
    ClientPipe(PipeApi& api, const std::string& name)
        : _api(api)
        , handle(api.openExisting(name))
        , openError(handle == PipeApi::kInvalidHandle ? api.lastError() : 0) {}
    ClientPipe(const ClientPipe&) = delete;
    ClientPipe& operator=(const ClientPipe&) = delete;
    ~ClientPipe() {
        if (handle != PipeApi::kInvalidHandle && !_closed) {
            _api.close(handle);
        }
    }
    bool close() {
        // Set even if the close fails, so that the destructor never closes the same value again;
        // Windows may have given it to another object by then.
        _closed = true;
        return _api.close(handle);
    }

private:
    // Members are initialised in the order they are declared, not in the order of the list above.
    // _api has to come before handle, which is opened through it, and handle before openError.
    PipeApi& _api;

public:
    const PipeApi::Handle handle;
    const std::uint32_t openError;

private:
    bool _closed = false;
};

// One read or write of the layer on a thread of its own, as a pipe worker makes it.
class WorkerCall {
public:
    enum class Kind { Read, Write };

    WorkerCall(PipeApi& api, PipeApi::Handle handle, Kind kind, Bytes outgoing = {})
        : _handle(handle)
        , _done(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        // Started in the constructor's body, when all members have been initialised, because the
        // thread writes to them through this. The outgoing bytes are moved into the thread's
        // function and live as long as it does. The api and the handle must outlive this object.
        _thread = std::thread([this, &api, kind, data = std::move(outgoing)] {
            std::uint32_t count = 0;
            if (kind == Kind::Read) {
                bytes.assign(4096, '\0');
                ok = api.read(_handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                              &count);
                bytes.resize(count);
            } else {
                ok = api.write(_handle, data.data(), static_cast<std::uint32_t>(data.size()),
                               &count);
            }
            // Asked on the thread that made the call, as Windows keeps the last error per thread.
            error = ok ? 0 : api.lastError();
            transferred = count;
            ::SetEvent(_done);
        });
    }
    WorkerCall(const WorkerCall&) = delete;
    WorkerCall& operator=(const WorkerCall&) = delete;
    ~WorkerCall() {
        if (!finished()) {
            // The case failed while the call was still blocked: release it behind the layer's
            // back so the thread can be joined.
            const ULONGLONG giveUpAt = ::GetTickCount64() + kPatienceMs;
            // Cancels again and again: CancelIoEx only reaches a request that is already pending,
            // and the thread may not have got that far at the first try.
            while (!finished() && ::GetTickCount64() < giveUpAt) {
                ::CancelIoEx(raw(_handle), nullptr);
                ::SwitchToThread();
            }
            // Joining would hang for good and destroying a running std::thread would terminate
            // anyway, so the run ends here with exit code 2.
            if (!finished()) {
                std::printf("    a pipe call never returned; giving up\n");
                std::fflush(stdout);
                ::ExitProcess(2);
            }
        }
        _thread.join();
        ::CloseHandle(_done);
    }

    // Without an argument this only polls. The event is manual-reset and stays set, so it can be
    // asked any number of times.
    bool finished(DWORD waitMs = 0) const { return ::WaitForSingleObject(_done, waitMs) == 0; }
    bool waitFinished() const { return finished(kPatienceMs); }

    // Written by the thread before it sets the event and not locked. Read these only after
    // finished() or waitFinished() has returned true.
    bool ok = false;
    std::uint32_t error = 0;
    std::uint32_t transferred = 0;
    Bytes bytes;

private:
    PipeApi::Handle _handle;
    HANDLE _done;
    std::thread _thread;
};

// The service side of both pipes of a link plus the client's ends, opened through the layer.
struct Link {
    explicit Link(PipeApi& api, const std::wstring& base, ServerPipe::Options options = {})
        : server(testPipeName(base), options)
        , client(api, server.utf8Name()) {}
    // One pipe with both its ends. The server is declared first because the client's open needs an
    // existing pipe; on destruction the client's end is closed first.
    ServerPipe server;
    ClientPipe client;
};

// ---------------------------------------------------------------------------------------------
// Cases

WindowsPipeApi g_api;

// Uses the service's real pipe names instead of names with a process id, so nothing else on the
// machine may be serving them during the run.
void opensBothPipesOfTheService() {
    ServerPipe tx(L"\\\\.\\pipe\\veltraned_tx");
    ServerPipe rx(L"\\\\.\\pipe\\veltraned_rx");
    CHECK(tx.created() && rx.created());
    g_errorLines.clear();

    ClientPipe readPipe(g_api, R"(\\.\pipe\veltraned_tx)");
    ClientPipe writePipe(g_api, R"(\\.\pipe\veltraned_rx)");
    CHECK(readPipe.handle >= 1);
    CHECK(writePipe.handle >= 1);
    CHECK(readPipe.handle != writePipe.handle);
    // The transport asks the layer whether an open succeeded: here NULL is never a pipe.
    CHECK(g_api.isValid(readPipe.handle) && g_api.isValid(writePipe.handle));
    CHECK(!g_api.isValid(0) && !g_api.isValid(PipeApi::kInvalidHandle));
    CHECK(g_errorLines.empty());
    // The clients connected when they were opened, so this returns at once through
    // ERROR_PIPE_CONNECTED.
    CHECK(tx.clientConnected());
    CHECK(rx.clientConnected());
    ULONG clientProcess = 0;
    CHECK(::GetNamedPipeClientProcessId(tx.handle, &clientProcess));
    CHECK_EQ(clientProcess, ::GetCurrentProcessId());

    for (const PipeApi::Handle handle : {readPipe.handle, writePipe.handle}) {
        // GENERIC_READ | GENERIC_WRITE as a file or pipe grants them.
        PUBLIC_OBJECT_BASIC_INFORMATION basic{};
        ULONG length = 0;
        CHECK_EQ(
            ::NtQueryObject(raw(handle), ObjectBasicInformation, &basic, sizeof basic, &length), 0);
        // Compared for equality: a right too many fails as well as one too few.
        CHECK_EQ(basic.GrantedAccess,
                 static_cast<ACCESS_MASK>(FILE_GENERIC_READ | FILE_GENERIC_WRITE));
        // Opened without FILE_FLAG_OVERLAPPED: calls block (FILE_SYNCHRONOUS_IO_NONALERT).
        constexpr auto kFileModeInformation = static_cast<FILE_INFORMATION_CLASS>(16);
        constexpr ULONG kSynchronousIoNonAlert = 0x20;
        IO_STATUS_BLOCK status{};
        ULONG mode = 0;
        CHECK_EQ(
            NtQueryInformationFile(raw(handle), &status, &mode, sizeof mode, kFileModeInformation),
            0);
        CHECK((mode & kSynchronousIoNonAlert) != 0);
    }
}

void failsToOpenWithTheSystemsError() {
    // The busy pipe has its only instance taken by another client.
    ServerPipe busy(testPipeName(L"busy"));
    CHECK(busy.created());
    // Has to stay open for the whole loop, as it is what keeps the busy pipe's single instance
    // taken.
    ClientPipe first(g_api, busy.utf8Name());
    CHECK(first.handle >= 1);

    struct Row {
        const char* label;
        std::string name;
        std::uint32_t error;
        // Whether the layer also writes an error line. A missing or busy pipe is reported by its
        // error code alone; only the name that cannot be converted is explained, as the byte FF
        // never occurs in UTF-8.
        bool saysWhy;
    };
    const Row rows[] = {
        {"missing pipe", toUtf8(testPipeName(L"missing")), ERROR_FILE_NOT_FOUND, false},
        {"missing service pipe", R"(\\.\pipe\veltraned_tx)", ERROR_FILE_NOT_FOUND, false},
        {"all instances busy", busy.utf8Name(), ERROR_PIPE_BUSY, false},
        {"name not UTF-8", "\\\\.\\pipe\\veltraned_\xff", ERROR_INVALID_NAME, true},
    };
    for (const Row& row : rows) {
        std::printf("    row: %s\n", row.label);
        g_errorLines.clear();
        const PipeApi::Handle handle = g_api.openExisting(row.name);
        CHECK_EQ(handle, PipeApi::kInvalidHandle);
        CHECK_EQ(g_api.lastError(), row.error);
        CHECK_EQ(g_errorLines.size(), row.saysWhy ? 1u : 0u);
    }
}

void writesALineInOneCall() {
    // Cycles through the alphabet instead of repeating one letter, so a piece lost or out of place
    // is likely to show in the comparison. With CR LF the line has 40002 units, or 80004 bytes,
    // far more than the 4096-byte buffer.
    std::u16string longLine(40000, u'x');
    for (std::size_t i = 0; i < longLine.size(); ++i) {
        longLine[i] = static_cast<char16_t>(u'a' + i % 26);
    }
    struct Row {
        const char* label;
        std::u16string line;
    };
    const Row rows[] = {
        {"non-ASCII with a surrogate pair", u"{\"name\":\"Grüße ✓ \U0001D11E\"}"},
        {"longer than the pipe's buffer", longLine},
    };
    for (const Row& row : rows) {
        std::printf("    row: %s\n", row.label);
        // In message mode every WriteFile arrives as one message, so the reads below tell how
        // many writes the layer made.
        Link link(g_api, L"write",
                  {.mode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, .bufferBytes = 4096});
        CHECK(link.client.handle >= 1);
        const Bytes wire = utf16Bytes(row.line + u"\r\n");
        CHECK_EQ(wire.size(), 2 * (row.line.size() + 2));

        Bytes message;
        bool messageOk = false;
        // Reads on a thread of its own, because a write larger than the buffer does not return
        // until the other end has read.
        std::thread service([&] { messageOk = link.server.readMessage(&message); });
        std::uint32_t written = 0;
        const bool ok = g_api.write(link.client.handle, wire.data(),
                                    static_cast<std::uint32_t>(wire.size()), &written);
        // Joined before the first CHECK after the write: a check that threw with the thread still
        // joinable would terminate the program. The join also makes message and messageOk ready to
        // read here.
        service.join();
        CHECK(ok);
        CHECK_EQ(written, wire.size());
        CHECK(messageOk);
        // readMessage returns one message, so a line sent in two writes would come up short here.
        CHECK_EQ(message.size(), wire.size());
        CHECK(message == wire);
        const Bytes tail(message.end() - 4, message.end());
        CHECK(tail == (Bytes{'\r', 0, '\n', 0}));
    }
    // The surrogate pair of U+1D11E travels as D834 DD1E, low byte first.
    const Bytes clef = utf16Bytes(u"\U0001D11E");
    // 1D11E less 10000 is D11E. Its upper ten bits (34) added to D800 give D834, and its lower ten
    // (11E) added to DC00 give DD1E.
    CHECK(clef == (Bytes{'\x34', '\xD8', '\x1E', '\xDD'}));
}

void readsAReplyInPiecesOfAtMost1024Bytes() {
    Link link(g_api, L"read");
    CHECK(link.client.handle >= 1);
    std::u16string reply;
    for (int i = 0; i < 1300; ++i) {
        // Mixes é with digits, so both bytes of a unit and the order of the pieces matter in the
        // final comparison.
        reply.push_back(static_cast<char16_t>(i % 3 == 0 ? u'é' : u'0' + i % 10));
    }
    const Bytes wire = utf16Bytes(reply + u"\r\n");
    // 1302 units are 2604 bytes, well within the default buffer of 64 KiB. A larger reply would
    // block here for good, since the same thread does the reading afterwards.
    CHECK(link.server.writeAll(wire)); // one write; the buffer takes it whole

    Bytes received;
    int reads = 0;
    while (received.size() < wire.size()) {
        // Room for more than the layer may take: it still takes at most 1024 bytes.
        Bytes buffer(4096, '\0');
        std::uint32_t got = 0;
        CHECK(g_api.read(link.client.handle, buffer.data(), 4096, &got));
        CHECK(got >= 1 && got <= 1024);
        received.insert(received.end(), buffer.begin(), buffer.begin() + got);
        ++reads;
    }
    CHECK(received == wire);
    // 2604 bytes at no more than 1024 a read need at least three: 1024, 1024 and 556.
    CHECK(reads >= 3);
}

void cancelReleasesABlockedReadThenDisconnectsAndCloses() {
    Link link(g_api, L"cancel");
    CHECK(link.client.handle >= 1);
    const PipeApi::Handle handle = link.client.handle;
    {
        // In a block of its own, so the thread has been joined before the handle is disconnected
        // and closed below.
        WorkerCall reader(g_api, handle, WorkerCall::Kind::Read);
        // Nothing was written, so the read waits in ReadFile until it is cancelled.
        CHECK(waitUntil([&] { return winpipe::ioCallsInFlight(handle) == 1; }));
        CHECK(!reader.finished());

        // A blocked read holds its own thread, so the cancel has to work from another one. Waiting
        // for the count of 1 first makes sure it meets a call already begun, not one still to
        // come.
        CHECK(g_api.cancelIo(handle)); // from this thread, as the main loop does
        CHECK(reader.waitFinished());
        CHECK(!reader.ok);
        CHECK_EQ(reader.error, static_cast<std::uint32_t>(ERROR_OPERATION_ABORTED));
        // The layer must take the ended call off its count, or a later wait for calls in flight
        // would go wrong.
        CHECK_EQ(winpipe::ioCallsInFlight(handle), 0u);
    }
    // DisconnectNamedPipe belongs to the server's end; on ours the system may refuse it, which
    // must not stand in the way of closing.
    if (!g_api.disconnect(handle)) {
        note("DisconnectNamedPipe on the client end fails with error " +
             std::to_string(g_api.lastError()));
    }
    CHECK(link.client.close());
    DWORD flags = 0;
    // Checked straight after the close, before anything else could be given the same handle value.
    CHECK(!::GetHandleInformation(raw(handle), &flags)); // gone from the handle table

    // The service sees our end closed, and nothing was ever written to it.
    Bytes bytes;
    DWORD error = 0;
    CHECK(!link.server.readOnce(&bytes, &error));
    CHECK_EQ(error, static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

void cancelEndsCallsThatStartLater() {
    // The worker may be between two reads when the link is stopped; its next read must not
    // block for good.
    Link link(g_api, L"cancel_first");
    CHECK(link.client.handle >= 1);
    // Nothing is pending yet, and CancelIoEx by itself only affects pending requests. To pass, the
    // layer has to remember the cancel for this handle and refuse later calls.
    CHECK(g_api.cancelIo(link.client.handle));
    {
        // On a thread, so that a read which does block shows up as a failed check after the wait
        // instead of hanging the run.
        WorkerCall reader(g_api, link.client.handle, WorkerCall::Kind::Read);
        CHECK(reader.waitFinished());
        CHECK(!reader.ok);
        CHECK_EQ(reader.error, static_cast<std::uint32_t>(ERROR_OPERATION_ABORTED));
    }
    const Bytes line = utf16Bytes(u"late\r\n");
    std::uint32_t written = 0;
    CHECK(!g_api.write(link.client.handle, line.data(), static_cast<std::uint32_t>(line.size()),
                       &written));
    CHECK_EQ(g_api.lastError(), static_cast<std::uint32_t>(ERROR_OPERATION_ABORTED));
    // Starts at 1, so that a zero can only come from PeekNamedPipe. It shows that the refused
    // write put no bytes into the pipe.
    DWORD waiting = 1;
    CHECK(::PeekNamedPipe(link.server.handle, nullptr, 0, nullptr, &waiting, nullptr));
    CHECK_EQ(waiting, 0ul);
}

void cancelReleasesABlockedWrite() {
    // The service does not read and its buffer is small, so a long line blocks in WriteFile.
    Link link(g_api, L"cancel_write", {.bufferBytes = 1024});
    CHECK(link.client.handle >= 1);
    // 65538 units are 131076 bytes against a buffer of 1024, so the call cannot finish without a
    // reader.
    const Bytes line = utf16Bytes(std::u16string(64 * 1024, u'w') + u"\r\n");
    // Declared after link and so destroyed before it: the thread is joined while the client's
    // handle is still open.
    WorkerCall writer(g_api, link.client.handle, WorkerCall::Kind::Write, line);
    CHECK(waitUntil([&] { return winpipe::ioCallsInFlight(link.client.handle) == 1; }));
    CHECK(!writer.finished());
    CHECK(g_api.cancelIo(link.client.handle));
    CHECK(writer.waitFinished());
    CHECK(!writer.ok);
    CHECK_EQ(writer.error, static_cast<std::uint32_t>(ERROR_OPERATION_ABORTED));
}

void readFailsWhenTheServiceEndsThePipe() {
    struct Row {
        const char* label;
        bool whileReading;
        bool disconnectOnly; // DisconnectNamedPipe instead of CloseHandle
        DWORD error;
    };
    // The system tells the two endings apart: closing the server's handle breaks the pipe, while
    // DisconnectNamedPipe drops the client and leaves the server's handle open.
    const Row rows[] = {
        {"closed before the read", false, false, ERROR_BROKEN_PIPE},
        {"closed while the read waits", true, false, ERROR_BROKEN_PIPE},
        {"disconnected while the read waits", true, true, ERROR_PIPE_NOT_CONNECTED},
    };
    for (const Row& row : rows) {
        std::printf("    row: %s\n", row.label);
        Link link(g_api, L"server_ends");
        CHECK(link.client.handle >= 1);
        const auto endIt = [&] {
            if (row.disconnectOnly) {
                CHECK(::DisconnectNamedPipe(link.server.handle));
            } else {
                link.server.close();
            }
        };
        if (!row.whileReading) {
            endIt();
        }
        WorkerCall reader(g_api, link.client.handle, WorkerCall::Kind::Read);
        if (row.whileReading) {
            // Makes sure the read is under way before the pipe ends; otherwise this row could turn
            // into the one that ends it beforehand.
            CHECK(waitUntil([&] { return winpipe::ioCallsInFlight(link.client.handle) == 1; }));
            endIt();
        }
        CHECK(reader.waitFinished());
        CHECK(!reader.ok);
        CHECK_EQ(reader.error, static_cast<std::uint32_t>(row.error));

        const Bytes line = utf16Bytes(u"anyone there?\r\n");
        std::uint32_t written = 0;
        // Writing must fail as well once the service is gone. Which error it gives is left open;
        // it only has to be one.
        CHECK(!g_api.write(link.client.handle, line.data(), static_cast<std::uint32_t>(line.size()),
                           &written));
        CHECK(g_api.lastError() != 0);
    }
}

void acceptsOnlyLocalSystemOrTheTrustedUser() {
    // Made-up SIDs that differ in the last number only, so a comparison of just the domain part
    // would fail. The rule is called directly here, because a test cannot serve pipes as all these
    // accounts.
    const std::string us = "S-1-5-21-1111111111-2222222222-3333333333-1001";
    const std::string someoneElse = "S-1-5-21-1111111111-2222222222-3333333333-1002";
    struct Row {
        const char* label;
        std::string server;
        std::string trusted;
        bool accepted;
    };
    // An unknown SID is an empty string. In the last row both are empty and thus equal, yet that
    // must not count as the same user.
    const Row rows[] = {
        {"LocalSystem", "S-1-5-18", us, true},
        {"the same user", us, us, true},
        {"another user", someoneElse, us, false},
        {"LocalService", "S-1-5-19", us, false},
        {"NetworkService", "S-1-5-20", us, false},
        {"the Administrators group", "S-1-5-32-544", us, false},
        {"Everyone", "S-1-1-0", us, false},
        {"unknown server user", "", us, false},
        {"unknown client user", someoneElse, "", false},
        {"both unknown", "", "", false},
    };
    for (const Row& row : rows) {
        std::printf("    row: %s\n", row.label);
        // An empty answer means accepted; otherwise the text is the reason for the error line.
        const std::string why = winpipe::serverRefusal(row.server, row.trusted);
        CHECK_EQ(why.empty(), row.accepted);
        // Without a server SID there is nothing to look for in the text, so those rows only check
        // that a reason is given.
        if (!row.accepted && !row.server.empty()) {
            CHECK_CONTAINS(why, row.server);
            CHECK_CONTAINS(why, "neither LocalSystem");
        }
    }
}

void identifiesTheServerInThisProcess() {
    std::string error;
    const std::string us = winpipe::currentUserSid(&error);
    CHECK(error.empty());
    // rfind with position 0 only tries the start of the string, so this is a test for the prefix.
    CHECK_EQ(us.rfind("S-1-", 0), 0u);
    note("this process runs as " + us);

    Link link(g_api, L"identify");
    CHECK(link.client.handle >= 1);
    const winpipe::ServerIdentity server = winpipe::identifyPipeServer(link.client.handle);
    CHECK_EQ(server.error, "");
    CHECK_EQ(server.processId, ::GetCurrentProcessId());
    CHECK_EQ(server.userSid, us);
    // Tells where the SID came from. Our own process's token can be read, so the pipe's owner is
    // not needed as a substitute.
    CHECK_EQ(server.source, "process token");
}

// The child's side of identifiesTheServerInAnotherProcess: serves one pipe, greets the client,
// then waits for it to close its end.
int serveOnePipe(const std::wstring& name, const std::wstring& readyEvent) {
    ServerPipe pipe(name);
    HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, readyEvent.c_str());
    // The pipe exists before the event is set, so a parent that waits for the event does not find
    // it missing. Exit codes 3, 4 and 5 tell the parent which step failed: setting up, greeting or
    // the way the pipe ended.
    if (!pipe.created() || ready == nullptr) {
        return 3;
    }
    ::SetEvent(ready);
    ::CloseHandle(ready);
    if (!pipe.clientConnected() || !pipe.writeAll(utf16Bytes(u"hello from the service\r\n"))) {
        return 4;
    }
    Bytes bytes;
    DWORD error = 0;
    // Drops whatever the client sends; the loop ends only when a read fails, normally because the
    // client closed its end.
    while (pipe.readOnce(&bytes, &error)) {
    }
    return error == ERROR_BROKEN_PIPE ? 0 : 5;
}

// Runs this same executable again with --serve-pipe, which wmain hands to serveOnePipe. Wait for
// waitReady() before opening the pipe, and close the client's end before asking for exitCode(), as
// the child ends only then.
class ChildService {
public:
    explicit ChildService(const std::wstring& pipeName) {
        const std::wstring eventName =
            L"Local\\veltrane_test_ready_" + std::to_wstring(::GetCurrentProcessId());
        // Created before the child starts, because the child opens it by name and gives up if it
        // is not there. The name travels on the command line.
        _ready = ::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
        wchar_t self[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        // The program's path is quoted because it may contain spaces. The pipe and event names
        // contain none, so the child sees exactly the four arguments that wmain looks for.
        std::wstring commandLine =
            L"\"" + std::wstring(self) + L"\" --serve-pipe " + pipeName + L" " + eventName;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // CreateProcessW may write into the command line, so it gets the string's own buffer and
        // not a constant.
        if (::CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &_process)) {
            ::CloseHandle(_process.hThread);
            started = true;
        }
    }
    ChildService(const ChildService&) = delete;
    ChildService& operator=(const ChildService&) = delete;
    ~ChildService() {
        if (started && ::WaitForSingleObject(_process.hProcess, 0) != 0) {
            ::TerminateProcess(_process.hProcess, 9); // our own child, left behind by a failure
        }
        if (started) {
            ::CloseHandle(_process.hProcess);
        }
        ::CloseHandle(_ready);
    }

    bool waitReady() const {
        // The event stands first, so WAIT_OBJECT_0 means ready. Waiting for the process too lets a
        // child that dies early end the wait at once instead of after the full timeout.
        const HANDLE both[] = {_ready, _process.hProcess};
        return ::WaitForMultipleObjects(2, both, FALSE, kPatienceMs) == WAIT_OBJECT_0;
    }
    DWORD processId() const { return _process.dwProcessId; }
    // The child's exit code, or STILL_ACTIVE when it does not end in time.
    DWORD exitCode() const {
        ::WaitForSingleObject(_process.hProcess, kPatienceMs);
        DWORD code = STILL_ACTIVE;
        ::GetExitCodeProcess(_process.hProcess, &code);
        return code;
    }

    bool started = false;

private:
    HANDLE _ready = nullptr;
    PROCESS_INFORMATION _process{};
};

void identifiesTheServerInAnotherProcess() {
    const std::wstring name = testPipeName(L"child");
    ChildService child(name);
    CHECK(child.started);
    CHECK(child.waitReady());

    g_errorLines.clear();
    ClientPipe client(g_api, toUtf8(name));
    CHECK(client.handle >= 1);
    CHECK(g_errorLines.empty());
    const winpipe::ServerIdentity server = winpipe::identifyPipeServer(client.handle);
    CHECK_EQ(server.error, "");
    CHECK_EQ(server.processId, child.processId());
    CHECK(server.processId != ::GetCurrentProcessId());
    // The child was started by us and runs as the same user, so asking by process id and asking
    // for ourselves have to agree.
    CHECK_EQ(server.userSid, winpipe::processUserSid(child.processId()));
    CHECK_EQ(server.userSid, winpipe::currentUserSid());

    const Bytes greeting = utf16Bytes(u"hello from the service\r\n");
    Bytes received;
    // A byte pipe may hand over the greeting in pieces, so the parts are collected until the
    // length is right.
    while (received.size() < greeting.size()) {
        char buffer[1024];
        std::uint32_t got = 0;
        CHECK(g_api.read(client.handle, buffer, sizeof buffer, &got));
        received.insert(received.end(), buffer, buffer + got);
    }
    CHECK(received == greeting);
    // Closed by hand, not left to the destructor: the child exits only after it sees this end
    // closed, and its exit code is checked next.
    CHECK(client.close());
    CHECK_EQ(child.exitCode(), 0ul); // it saw our end closed
}

void refusesAServerOfAnotherUserAsIfMissing() {
    const std::string us = winpipe::currentUserSid();
    std::string lowerCase = us;
    // Turns the leading S into s, so the accepting row shows that the case of a SID does not
    // matter.
    std::transform(lowerCase.begin(), lowerCase.end(), lowerCase.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string stranger = "S-1-5-21-1111111111-2222222222-3333333333-1002";
    struct Row {
        const char* label;
        std::string trusted;
        bool accepted;
    };
    // The refusing rows need a run under an ordinary account. A server running as LocalSystem is
    // accepted whatever the trusted SID is.
    const Row rows[] = {
        {"served by another user", stranger, false},
        {"trusted SID not a SID", "nobody", false},
        {"served by the trusted user, SID written in lower case", lowerCase, true},
    };
    for (const Row& row : rows) {
        std::printf("    row: %s\n", row.label);
        WindowsPipeApi api(row.trusted);
        ServerPipe server(testPipeName(L"stranger"));
        CHECK(server.created());
        g_errorLines.clear();
        ClientPipe client(api, server.utf8Name());
        if (row.accepted) {
            CHECK(client.handle >= 1);
            CHECK(g_errorLines.empty());
            continue;
        }
        CHECK_EQ(client.handle, PipeApi::kInvalidHandle);
        // The same error as for a pipe that does not exist, so callers treat both alike. Only the
        // error line tells what really happened.
        CHECK_EQ(client.openError, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
        CHECK_EQ(g_errorLines.size(), 1u);
        const std::string& line = g_errorLines.front();
        CHECK_CONTAINS(line, "Refusing pipe " + server.utf8Name());
        CHECK_CONTAINS(line, "process " + std::to_string(::GetCurrentProcessId()));
        CHECK_CONTAINS(line, "runs as " + us);
        CHECK_CONTAINS(line, "neither LocalSystem");
        // It had connected, and left without a word: ConnectNamedPipe reports a client that
        // came and went, and the first read finds the pipe broken, not data.
        CHECK(!::ConnectNamedPipe(server.handle, nullptr));
        CHECK_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
        Bytes bytes;
        DWORD error = 0;
        CHECK(!server.readOnce(&bytes, &error));
        CHECK_EQ(error, static_cast<DWORD>(ERROR_BROKEN_PIPE));
    }
}

void readsThePipesOwner() {
    // The owner is what identifies a LocalSystem service whose token a standard user may not
    // read. Only a privileged creator may name LocalSystem as owner; anyone may name itself.
    const std::string us = winpipe::currentUserSid();
    struct Row {
        const char* label;
        std::string owner;
    };
    const Row rows[] = {{"LocalSystem", "S-1-5-18"}, {"this user", us}};
    for (const Row& row : rows) {
        std::printf("    row: %s\n", row.label);
        // SDDL for an owner and an access list with a single entry that allows everyone (WD) full
        // access (GA), so the client can open the pipe whoever owns it. For example
        // "O:S-1-5-18D:(A;;GA;;;WD)".
        const std::string sddl = "O:" + row.owner + "D:(A;;GA;;;WD)";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        CHECK(::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
        SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
        ServerPipe server(testPipeName(L"owner"), {.security = &security});
        ::LocalFree(descriptor);
        // Only this one error skips the row, as naming a foreign owner takes a privilege that the
        // user may lack. Other failures end the case at the check below.
        if (!server.created() && server.createError == ERROR_INVALID_OWNER) {
            note("this user may not create a pipe owned by " + row.owner);
            continue;
        }
        CHECK(server.created());
        ClientPipe client(g_api, server.utf8Name());
        CHECK(client.handle >= 1);
        std::string error;
        CHECK_EQ(winpipe::pipeOwnerSid(client.handle, &error), row.owner);
        CHECK_EQ(error, "");
    }

    // The default owner depends on the account and its token, so it is logged for the reader and
    // not checked.
    Link plain(g_api, L"owner_default");
    CHECK(plain.client.handle >= 1);
    std::string error;
    const std::string owner = winpipe::pipeOwnerSid(plain.client.handle, &error);
    note("a pipe made without a security descriptor has owner " +
         (owner.empty() ? "none (" + error + ")" : owner));
}

// The name is printed and is also what the command line selects by. A case runs only if it is
// listed in kCases, in that order.
struct Case {
    const char* name;
    void (*run)();
};

const Case kCases[] = {
    {"opensBothPipesOfTheService", opensBothPipesOfTheService},
    {"failsToOpenWithTheSystemsError", failsToOpenWithTheSystemsError},
    {"writesALineInOneCall", writesALineInOneCall},
    {"readsAReplyInPiecesOfAtMost1024Bytes", readsAReplyInPiecesOfAtMost1024Bytes},
    {"cancelReleasesABlockedReadThenDisconnectsAndCloses",
     cancelReleasesABlockedReadThenDisconnectsAndCloses},
    {"cancelEndsCallsThatStartLater", cancelEndsCallsThatStartLater},
    {"cancelReleasesABlockedWrite", cancelReleasesABlockedWrite},
    {"readFailsWhenTheServiceEndsThePipe", readFailsWhenTheServiceEndsThePipe},
    {"acceptsOnlyLocalSystemOrTheTrustedUser", acceptsOnlyLocalSystemOrTheTrustedUser},
    {"identifiesTheServerInThisProcess", identifiesTheServerInThisProcess},
    {"identifiesTheServerInAnotherProcess", identifiesTheServerInAnotherProcess},
    {"refusesAServerOfAnotherUserAsIfMissing", refusesAServerOfAnotherUserAsIfMissing},
    {"readsThePipesOwner", readsThePipesOwner},
};

} // namespace

int wmain(int argc, wchar_t** argv) {
    // Unbuffered, so what was printed before a crash or a forced exit is not lost.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // The child's way in, checked first so that its arguments are not taken for names of cases.
    if (argc == 4 && std::wstring(argv[1]) == L"--serve-pipe") {
        return serveOnePipe(argv[2], argv[3]);
    }
    // Optional: names of the cases to run; all of them when none is given.
    const std::vector<std::wstring> only(argv + 1, argv + argc);

    winpipe::setErrorSink(collectErrorLine);
    int passed = 0;
    int failed = 0;
    for (const Case& testCase : kCases) {
        // Widens character by character, which is right for these names because they are plain
        // ASCII.
        const std::wstring wideName(testCase.name, testCase.name + std::strlen(testCase.name));
        if (!only.empty() && std::find(only.begin(), only.end(), wideName) == only.end()) {
            continue;
        }
        std::printf("%s\n", testCase.name);
        const ULONGLONG startedAt = ::GetTickCount64();
        bool ok = true;
        // A failure ends only its own case. The destructors have already released its pipes and
        // threads when the handler runs, so the next case can use the same names.
        try {
            testCase.run();
        } catch (const CheckFailed&) {
            ok = false;
        } catch (const std::exception& exception) {
            std::printf("    exception: %s\n", exception.what());
            ok = false;
        }
        std::printf("%s %s (%llu ms)\n", ok ? "PASS" : "FAIL", testCase.name,
                    static_cast<unsigned long long>(::GetTickCount64() - startedAt));
        // The conditional yields the variable itself, so the increment reaches the chosen counter.
        ++(ok ? passed : failed);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    // Also fails when no case ran, for example because the only name given was mistyped; that
    // should not look like success.
    return failed == 0 && passed > 0 ? 0 : 1;
}
