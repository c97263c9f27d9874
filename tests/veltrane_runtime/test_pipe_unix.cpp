// The Linux pipe layer: which socket a pipe name leads to, which folders and services are
// refused, and the blocking calls the transport's workers rely on.

#include "test_pipe_support.h"
#include "veltrane_runtime/rpc_desktop_unix.h"
#include "veltrane_runtime/rpc_pipe.h"

#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace veltrane;
using namespace veltrane::testing;

namespace {
// The C++ escapes make the text \\.\pipe\veltraned_tx. On Linux the part after the prefix names a
// socket file, so the tests that open it put a socket, a link or nothing at veltraned_tx in the
// pipe folder.
const QString kTxPipe = QStringLiteral("\\\\.\\pipe\\veltraned_tx");

// The outcome of a call made on a helper thread, read on the main thread once `done` is set.
struct ThreadResult {
    // Atomic and stored last by the helper thread, so a main thread that has seen it true also
    // sees the plain fields written before it. Reading those fields earlier would be a data race.
    std::atomic<bool> done{false};
    bool ok = false;
    std::uint32_t lastError = 0;
    PipeApi::Handle handle = PipeApi::kInvalidHandle;
};
} // namespace

// The slots check the path, folder and owner rules by calling the unixpipe functions directly, and
// the pipe calls by using PipeApi::platform() on real sockets. init() and cleanup() run around
// every data row, so each row has an empty folder of its own, named by VELTRANE_PIPE_DIR, and
// meets no socket or link left by another. A failed check returns from its slot at once, so
// whatever must be undone belongs in cleanup(), a guard or a destructor.
class TestPipeUnix : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { LogCapture::install(); }
    void cleanupTestCase() { LogCapture::uninstall(); }
    void init() {
        // The list is static and shared by the whole run, so without this a line from an earlier
        // test could satisfy a later check.
        LogCapture::lines().clear();
        QVERIFY(_dir.emplace().isValid());
        qputenv("VELTRANE_PIPE_DIR", _dir->path().toLocal8Bit());
    }
    void cleanup() {
        qunsetenv("VELTRANE_PIPE_DIR");
        // Destroying the QTemporaryDir deletes the folder with its contents, including sockets
        // that a test closed but did not unlink, such as the one in busyServiceFailsAtOnce().
        _dir.reset();
    }

    void chooseFolder_data() {
        QTest::addColumn<QByteArray>("pipeDir");
        QTest::addColumn<QByteArray>("runtimeDir");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("privateFallback");
        QTest::newRow("VELTRANE_PIPE_DIR first")
            << QByteArray("/srv/pipes") << QByteArray("/run/user/1000")
            << QStringLiteral("/srv/pipes") << false;
        QTest::newRow("then XDG_RUNTIME_DIR") << QByteArray() << QByteArray("/run/user/1000")
                                              << QStringLiteral("/run/user/1000") << false;
        QTest::newRow("empty values count as unset")
            << QByteArray("") << QByteArray("") << QStringLiteral("/tmp/veltrane-1000") << true;
        QTest::newRow("else our own folder in /tmp")
            << QByteArray() << QByteArray() << QStringLiteral("/tmp/veltrane-1000") << true;
    }
    void chooseFolder() {
        QFETCH(QByteArray, pipeDir);
        QFETCH(QByteArray, runtimeDir);
        QFETCH(QString, expected);
        QFETCH(bool, privateFallback);
        // A null QByteArray has to be turned into a null pointer by hand, as getenv() reports an
        // unset variable, because constData() would give a pointer to an empty string. The uid is
        // passed in as 1000, so the expected /tmp/veltrane-1000 does not depend on who runs the
        // test.
        const auto dir = unixpipe::choosePipeDirectory(
            pipeDir.isNull() ? nullptr : pipeDir.constData(),
            runtimeDir.isNull() ? nullptr : runtimeDir.constData(), 1000);
        QCOMPARE(QString::fromStdString(dir.path), expected);
        QCOMPARE(dir.privateFallback, privateFallback);
    }

    void privateFolder_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("refusal"); // part of the reason, empty when accepted
        QTest::newRow("missing: made with mode 0700") << "missing"
                                                      << "";
        QTest::newRow("ours with mode 0700") << "0700"
                                             << "";
        QTest::newRow("ours with mode 0755") << "0755"
                                             << "";
        QTest::newRow("anyone may write (0777)") << "0777"
                                                 << "other users may write";
        // The mode rows turn on the write bits of group and others, octal 022: 0755 & 022 is 0 and
        // is accepted, while 0770 & 022 is 020 and is refused.
        QTest::newRow("group may write (0770)") << "0770"
                                                << "other users may write";
        QTest::newRow("owned by another user") << "other-owner"
                                               << "belongs to uid 4242";
        // The link's target is ours with mode 0700 and would pass by itself, so this row fails if
        // the check follows the link.
        QTest::newRow("a symbolic link to our folder") << "symlink"
                                                       << "not a folder";
        QTest::newRow("a plain file") << "file"
                                      << "not a folder";
    }
    // Builds the state that the setup word names, then asks preparePrivateDirectory() for its
    // verdict, which is a reason text or nothing when the folder is accepted. A setup word without
    // a branch of its own is read as an octal mode.
    void privateFolder() {
        QFETCH(QString, setup);
        QFETCH(QString, refusal);
        const std::string path = (_dir->path() + QStringLiteral("/veltrane-x")).toStdString();
        const std::string target = (_dir->path() + QStringLiteral("/target")).toStdString();
        if (setup == QLatin1String("other-owner")) {
            if (::geteuid() != 0) {
                QSKIP("needs root to give the folder to another user");
            }
            QCOMPARE(::mkdir(path.c_str(), 0700), 0);
            QCOMPARE(::chown(path.c_str(), 4242, 4242), 0);
        } else if (setup == QLatin1String("symlink")) {
            QCOMPARE(::mkdir(target.c_str(), 0700), 0);
            QCOMPARE(::symlink(target.c_str(), path.c_str()), 0);
        } else if (setup == QLatin1String("file")) {
            const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
            QVERIFY(fd >= 0);
            ::close(fd);
        } else if (setup != QLatin1String("missing")) {
            QCOMPARE(::mkdir(path.c_str(), 0700), 0);
            // mkdir() takes the umask off the mode, so under umask 022 a folder asked for with
            // 0777 would get 0755 and the refusal rows would test nothing. chmod() sets the bits
            // exactly; "0755" read in base 8 is 493.
            QCOMPARE(::chmod(path.c_str(), static_cast<mode_t>(setup.toUInt(nullptr, 8))), 0);
        }

        const QString reason =
            QString::fromStdString(unixpipe::preparePrivateDirectory(path, ::geteuid()));
        if (refusal.isEmpty()) {
            QVERIFY2(reason.isEmpty(), qPrintable(reason));
        } else {
            QVERIFY2(reason.contains(refusal), qPrintable(reason));
        }
        if (setup == QLatin1String("missing")) {
            struct stat info {};
            // lstat() does not follow links, so a link left at the path would fail the folder
            // check below.
            QCOMPARE(::lstat(path.c_str(), &info), 0);
            QVERIFY(S_ISDIR(info.st_mode));
            // The mask drops the file type and keeps the permission, setuid, setgid and sticky
            // bits: 040700 & 07777 is 0700.
            QCOMPARE(info.st_mode & 07777, 0700u);
        }
    }

    void folderOfAnotherUserWithoutRoot() {
        // The same rule as the chown case, for runs without root: the folder is ours, the
        // checked owner is not.
        const std::string path = _dir->path().toStdString();
        // For a run as uid 1000 the folder belongs to 1000 and the owner asked for is 1001. The
        // uid in the reason changes with the user, so only the fixed words are compared.
        const QString reason =
            QString::fromStdString(unixpipe::preparePrivateDirectory(path, ::geteuid() + 1));
        QVERIFY2(reason.contains(QStringLiteral("belongs to uid")), qPrintable(reason));
    }

    void pipeNames_data() {
        QTest::addColumn<QString>("pipeName");
        QTest::addColumn<QString>("base");
        QTest::newRow("transmit pipe") << kTxPipe << "veltraned_tx";
        QTest::newRow("receive pipe") << "\\\\.\\pipe\\veltraned_rx"
                                      << "veltraned_rx";
        QTest::newRow("no pipe prefix") << "veltraned_tx"
                                        << "";
        QTest::newRow("only the prefix") << "\\\\.\\pipe\\"
                                         << "";
        // This name holds no slash, yet joined to the pipe folder it would lead to the parent
        // folder, so a check for slashes alone would let it through.
        QTest::newRow("parent folder") << "\\\\.\\pipe\\.."
                                       << "";
        QTest::newRow("leaves the folder") << "\\\\.\\pipe\\../etc/x"
                                           << "";
        QTest::newRow("holds a slash") << "\\\\.\\pipe\\a/b"
                                       << "";
    }
    void pipeNames() {
        QFETCH(QString, pipeName);
        QFETCH(QString, base);
        QCOMPARE(QString::fromStdString(unixpipe::pipeBaseName(pipeName.toStdString())), base);
    }

    void socketPathFollowsTheEnvironment() {
        const auto path = unixpipe::socketPathForPipe(kTxPipe.toStdString());
        QVERIFY(path.error.empty());
        QCOMPARE(QString::fromStdString(path.path), _dir->path() + QStringLiteral("/veltraned_tx"));

        // A Linux socket address holds 108 bytes of path. These 120 characters plus the 13 of
        // "/veltraned_tx" make 133, so the path must be reported as too long and not cut short,
        // which could name another socket.
        qputenv("VELTRANE_PIPE_DIR", QByteArray(120, 'x'));
        const auto tooLong = unixpipe::socketPathForPipe(kTxPipe.toStdString());
        QCOMPARE(tooLong.errorCode, ENAMETOOLONG);
    }

    void peerUids_data() {
        QTest::addColumn<uint>("peer");
        QTest::addColumn<uint>("ours");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("service run by root") << 0u << 1000u << true;
        QTest::newRow("service run by us") << 1000u << 1000u << true;
        QTest::newRow("service of another user") << 4242u << 1000u << false;
        QTest::newRow("another user while we are root") << 4242u << 0u << false;
    }
    // A service is accepted when its uid is 0 or equals ours. Running as root widens nothing: peer
    // 4242 is refused for uid 0 just as for uid 1000, and the reason must name the peer's uid.
    void peerUids() {
        QFETCH(uint, peer);
        QFETCH(uint, ours);
        QFETCH(bool, accepted);
        const QString reason = QString::fromStdString(unixpipe::peerRefusal(peer, ours));
        QCOMPARE(reason.isEmpty(), accepted);
        if (!accepted) {
            QVERIFY2(reason.contains(QStringLiteral("uid %1").arg(peer)), qPrintable(reason));
        }
    }

    void missingPipeFails() {
        PipeApi& pipes = PipeApi::platform();
        QCOMPARE(pipes.openExisting(kTxPipe.toStdString()), PipeApi::kInvalidHandle);
        QCOMPARE(pipes.lastError(), std::uint32_t(ENOENT));
    }

    void serviceOfAnotherUserIsRefused() {
        if (::geteuid() != 0) {
            QSKIP("needs root to run a listener as another user");
        }
        // A child process binds the socket, becomes uid 4242 and listens, so the socket's
        // credentials are those of another user, as a foreign service's would be.
        const std::string path = (_dir->path() + QStringLiteral("/veltraned_tx")).toStdString();
        // Two pipes keep parent and child in step: the child reports on ready once its setup has
        // succeeded or failed, then waits on release until the parent has made its attempt.
        int ready[2];
        int release[2];
        QCOMPARE(::pipe(ready), 0);
        QCOMPARE(::pipe(release), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // From here to _exit() the child makes only plain system calls. A QVERIFY or a return
            // would let it carry on with the test run as a second process.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            path.copy(address.sun_path, sizeof address.sun_path - 1);
            char ok = 0;
            // The order matters: bind() needs root because the temporary folder is root's own,
            // setgid() would fail once setuid() has given up root, and listen() comes last because
            // a connecting client is shown the credentials held at that call.
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::setgid(4242) == 0 && ::setuid(4242) == 0 && ::listen(fd, 4) == 0) {
                ok = 1;
            }
            [[maybe_unused]] auto w = ::write(ready[1], &ok, 1);
            char byte;
            // The parent never writes here; the read ends when it closes its end. That works only
            // because the child closed its own copy of release[1] above, which would otherwise
            // keep the pipe open for good.
            [[maybe_unused]] auto r = ::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        char ok = 0;
        // The parent has closed its copy of the write end, so a child that dies early gives a read
        // of 0 bytes and a failed check, not an endless wait.
        QCOMPARE(::read(ready[0], &ok, 1), ssize_t(1));
        ::close(ready[0]);

        PipeApi& pipes = PipeApi::platform();
        const PipeApi::Handle handle = pipes.openExisting(kTxPipe.toStdString());
        // Kept in a variable and compared only after the child has been released and reaped, since
        // a failed comparison returns at once and would leave the child waiting.
        const std::uint32_t lastError = pipes.lastError();
        ::close(release[1]);
        int status = 0;
        ::waitpid(child, &status, 0);

        QCOMPARE(ok, char(1));
        QCOMPARE(handle, PipeApi::kInvalidHandle);
        // Refused like a missing pipe, with a line that says why.
        QCOMPARE(lastError, std::uint32_t(ENOENT));
        const QString why =
            QStringLiteral("[ERROR] Refusing pipe %1 at %2: the service runs as uid 4242, neither "
                           "root nor this user (uid 0)")
                .arg(kTxPipe, QString::fromStdString(path));
        // The capture hands each line over as a queued event, so it shows up only once the event
        // loop runs, which the retrying check sees to.
        QTRY_VERIFY2(LogCapture::has(why), qPrintable(LogCapture::lines().join('\n')));
    }

    // A link planted in a shared folder must not lead the client to another service (one of
    // root's would pass the peer check): where VELTRANE_PIPE_DIR names the folder, a socket
    // path that is a symbolic link is refused, and the real socket there still works. The
    // session's own runtime folder is nobody else's, so a link there is the user's choice.
    void socketPathThatIsALink_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<bool>("followed");
        QTest::newRow("folder named by VELTRANE_PIPE_DIR: refused")
            << QByteArray("VELTRANE_PIPE_DIR") << false;
        QTest::newRow("the session's runtime folder: followed")
            << QByteArray("XDG_RUNTIME_DIR") << true;
    }
    void socketPathThatIsALink() {
        QFETCH(QByteArray, variable);
        QFETCH(bool, followed);
        const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
        // cleanup() only looks after VELTRANE_PIPE_DIR, so this test has to put the other variable
        // back itself, also when a failed check returns early.
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtimeDir); });
        // init() has set this variable and it wins over XDG_RUNTIME_DIR, so it must go before the
        // second row can test the runtime folder. In the first row the next line sets it again.
        qunsetenv("VELTRANE_PIPE_DIR");
        qputenv(variable.constData(), _dir->path().toLocal8Bit());

        ServicePipe other(_dir->path(), QStringLiteral("another_service"));
        QVERIFY(other.listening());
        const QByteArray link = (_dir->path() + QStringLiteral("/veltraned_tx")).toLocal8Bit();
        // The relative target is resolved from the link's own folder, so it leads to the socket
        // made just above.
        QCOMPARE(::symlink("another_service", link.constData()), 0);
        PipeApi& pipes = PipeApi::platform();
        PipeApi::Handle handle = pipes.openExisting(kTxPipe.toStdString());
        if (followed) {
            QVERIFY(handle >= 0);
            QTRY_VERIFY(other.connected());
            QVERIFY(pipes.close(handle));
        } else {
            QCOMPARE(handle, PipeApi::kInvalidHandle);
            QCOMPARE(pipes.lastError(), std::uint32_t(ELOOP));
            // connected() accepts any waiting connection before it answers, so this shows that the
            // refused open never reached the other service.
            QVERIFY(!other.connected());
            const QString why = QStringLiteral("[ERROR] Refusing pipe %1 at %2: it is a symbolic "
                                               "link, and in the folder VELTRANE_PIPE_DIR names "
                                               "only the service's socket itself is used")
                                    .arg(kTxPipe, QString::fromLocal8Bit(link));
            QTRY_VERIFY2(LogCapture::has(why), qPrintable(LogCapture::lines().join('\n')));
        }

        // The service's own socket at that path is used as ever.
        QCOMPARE(::unlink(link.constData()), 0);
        // The link had to be removed first, because bind() fails when anything already exists at
        // the path, a symbolic link included.
        ServicePipe service(_dir->path(), QStringLiteral("veltraned_tx"));
        QVERIFY(service.listening());
        handle = pipes.openExisting(kTxPipe.toStdString());
        QVERIFY(handle >= 0);
        QTRY_VERIFY(service.connected());
        QVERIFY(pipes.close(handle));
        // A plain file at the path is no service either.
        QFile plain(_dir->path() + QStringLiteral("/veltraned_rx"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        QCOMPARE(pipes.openExisting(std::string("\\\\.\\pipe\\veltraned_rx")),
                 PipeApi::kInvalidHandle);
        QCOMPARE(pipes.lastError(), std::uint32_t(ECONNREFUSED));
    }

    void blockedReadIsReleasedByCancel() {
        ServicePipe service(_dir->path(), QStringLiteral("veltraned_tx"));
        QVERIFY(service.listening());
        PipeApi& pipes = PipeApi::platform();
        const PipeApi::Handle handle = pipes.openExisting(kTxPipe.toStdString());
        QVERIFY(handle >= 0);
        QTRY_VERIFY(service.connected());

        auto result = std::make_shared<ThreadResult>();
        std::thread reader([result, handle, &pipes] {
            char buffer[PipeApi::kMaxReadBytes];
            std::uint32_t n = 0;
            result->ok = pipes.read(handle, buffer, sizeof buffer, &n);
            result->lastError = pipes.lastError();
            result->done = true;
        });
        // Nothing waits for the reader to be inside read(), so the cancel may come before or
        // during it. The read has to fail with EPIPE in both orders.
        QVERIFY(pipes.cancelIo(handle));
        QTRY_VERIFY(result->done);
        reader.join();
        QVERIFY(!result->ok);
        QCOMPARE(result->lastError, std::uint32_t(EPIPE));
        // The service sees the end of the connection.
        QTRY_VERIFY(service.peerClosed());
        // The handle is closed only after the reader has ended. The service saw the end of the
        // connection before this, so the cancel alone shuts the link down.
        QVERIFY(pipes.close(handle));
    }

    void readTakesAtMostTheAskedBytes() {
        ServicePipe service(_dir->path(), QStringLiteral("veltraned_tx"));
        PipeApi& pipes = PipeApi::platform();
        const PipeApi::Handle handle = pipes.openExisting(kTxPipe.toStdString());
        QVERIFY(handle >= 0);
        QTRY_VERIFY(service.connected());
        // One send puts more bytes in the socket than a single read may take, so the read has to
        // fill its buffer and leave the rest waiting.
        QVERIFY(service.write(QByteArray(3000, 'a')));
        char buffer[PipeApi::kMaxReadBytes];
        std::uint32_t n = 0;
        QVERIFY(pipes.read(handle, buffer, sizeof buffer, &n));
        QCOMPARE(n, PipeApi::kMaxReadBytes);
        QVERIFY(pipes.close(handle));
    }

    void writeToAVanishedServiceFails() {
        // Without care a write to a closed socket raises SIGPIPE and ends the process.
        auto service = std::make_unique<ServicePipe>(_dir->path(), QStringLiteral("veltraned_rx"));
        PipeApi& pipes = PipeApi::platform();
        const PipeApi::Handle handle = pipes.openExisting(std::string("\\\\.\\pipe\\veltraned_rx"));
        QVERIFY(handle >= 0);
        QTRY_VERIFY(service->connected());
        // Destroying the service closes its accepted end, so the write below meets a connection
        // without a reader. It must come back as a failure with EPIPE, with the process still
        // running.
        service.reset();
        const QByteArray bytes = utf16le(QStringLiteral("ping\r\n"));
        std::uint32_t written = 0;
        QVERIFY(!pipes.write(handle, bytes.constData(), bytes.size(), &written));
        QCOMPARE(pipes.lastError(), std::uint32_t(EPIPE));
        QVERIFY(pipes.close(handle));
    }

    void busyServiceFailsAtOnce() {
        // A service that does not accept fills its backlog; the open must fail rather than hold
        // the worker in connect() for good.
        const std::string path = (_dir->path() + QStringLiteral("/veltraned_tx")).toStdString();
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Nothing ever calls accept() on this socket, and a backlog of 0 leaves room for hardly
        // any waiting connection.
        QCOMPARE(::listen(fd, 0), 0);

        PipeApi& pipes = PipeApi::platform();
        auto result = std::make_shared<ThreadResult>();
        // Detached: were the open to block, the test fails on the timeout instead of hanging.
        std::thread([result, &pipes] {
            std::vector<PipeApi::Handle> handles;
            PipeApi::Handle handle = 0;
            // Eight tries are more than the queue holds, and the loop stops at the first that
            // fails. The starting value 0 counts as a valid handle, so the first open is always
            // tried.
            for (int i = 0; i < 8 && handle != PipeApi::kInvalidHandle; ++i) {
                handle = pipes.openExisting(kTxPipe.toStdString());
                handles.push_back(handle);
            }
            result->handle = handle;
            // Read before the closes below, which are pipe calls too and might change the last
            // error.
            result->lastError = pipes.lastError();
            for (const PipeApi::Handle h : handles) {
                if (h != PipeApi::kInvalidHandle) {
                    pipes.close(h);
                }
            }
            result->done = true;
        }).detach();
        QTRY_VERIFY(result->done);
        QCOMPARE(result->handle, PipeApi::kInvalidHandle);
        QCOMPARE(result->lastError, std::uint32_t(EAGAIN));
        ::close(fd);
    }

private:
    // Optional so that init() can make a new folder for each test and cleanup() can delete it at a
    // set moment.
    std::optional<QTemporaryDir> _dir;
};

// Runs the tests with a QCoreApplication and no display; the log capture posts its lines to that
// object.
QTEST_GUILESS_MAIN(TestPipeUnix)
#include "test_pipe_unix.moc"
