// The named-pipe transport against a real service side: listening Unix sockets in a temporary
// pipe folder. Every case also checks that it leaves no worker thread and no descriptor behind.

#include "test_pipe_support.h"
#include "veltrane_runtime/rpc_desktop.h"
#include "veltrane_shared/exceptions.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>

using namespace veltrane;
using namespace veltrane::testing;
using namespace std::chrono_literals;

namespace {

const QString kTx = QStringLiteral("\\\\.\\pipe\\veltraned_tx");
const QString kRx = QStringLiteral("\\\\.\\pipe\\veltraned_rx");

QString debugLine(const QString& message) {
    return QStringLiteral("[DEBUG] ") + message;
}
QString errorLine(const QString& message) {
    return QStringLiteral("[ERROR] ") + message;
}

struct StartOutcome {
    bool done = false;
    bool connectError = false;
    QString otherError;
};

QCoro::Task<void> runStart(RPCTransport& transport, std::shared_ptr<StartOutcome> outcome) {
    try {
        co_await transport.start();
    } catch (const RPCTransportConnectError&) {
        outcome->connectError = true;
    } catch (const std::exception& e) {
        outcome->otherError = QString::fromUtf8(e.what());
    }
    outcome->done = true;
}

// Starts the transport without waiting; the outcome fills in when start finishes.
std::shared_ptr<StartOutcome> beginStart(RPCTransport& transport) {
    auto outcome = std::make_shared<StartOutcome>();
    static_cast<void>(runStart(transport, outcome));
    return outcome;
}

// stop and send finish without suspending.
void stopNow(RPCTransport& transport) {
    static_cast<void>(transport.stop());
}
void sendNow(RPCTransport& transport, const QString& line) {
    static_cast<void>(transport.send(line));
}

// Starts the transport and waits until it is up and the service has accepted both pipes.
bool bringUp(RPCTransport& transport, ServicePipe& tx, ServicePipe& rx) {
    const auto outcome = beginStart(transport);
    if (!QTest::qWaitFor([&] { return outcome->done; })) {
        return false;
    }
    if (outcome->connectError || !outcome->otherError.isEmpty()) {
        return false;
    }
    return QTest::qWaitFor([&] { return tx.connected() && rx.connected(); });
}

RPCTransportOptions withPipes(CountingPipes& pipes) {
    RPCTransportOptions options;
    options.pipes = &pipes;
    return options;
}

} // namespace

class TestTransport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        LogCapture::install();
        _baseThreads = threadCount();
        _baseDescriptors = descriptorCount();
    }
    void cleanupTestCase() { LogCapture::uninstall(); }
    void init() {
        LogCapture::lines().clear();
        QVERIFY(_dir.emplace().isValid());
        qputenv("VELTRANE_PIPE_DIR", _dir->path().toLocal8Bit());
    }
    void cleanup() {
        // A loaded machine (the whole suite on two cores) can take a little over 5 s to wind a
        // worker down; a thread that never ends still fails here.
        QTRY_VERIFY2_WITH_TIMEOUT(threadCount() <= _baseThreads,
                                  qPrintable(QStringLiteral("%1 threads, %2 before the tests")
                                                 .arg(threadCount())
                                                 .arg(_baseThreads)),
                                  15000);
        QTRY_VERIFY2(descriptorCount() <= _baseDescriptors,
                     qPrintable(QStringLiteral("%1 descriptors, %2 before the tests")
                                    .arg(descriptorCount())
                                    .arg(_baseDescriptors)));
        // Only now, with every worker ended, may the pipe layer the workers call go.
        _pipes.reset();
        qunsetenv("VELTRANE_PIPE_DIR");
        _dir.reset();
    }

    void incomingLines_data() {
        QTest::addColumn<QByteArrayList>("reads");
        QTest::addColumn<QStringList>("lines");
        const QByteArray surrogate = utf16le(QStringLiteral("X\U0001F600\r\n"));
        const QByteArray accented = utf16le(QStringLiteral("Grüße\r\n"));
        const QString longLine(700, QLatin1Char('x'));

        QTest::newRow("a reply in three reads")
            << QByteArrayList{utf16le(QStringLiteral("{\"reqId\":\"1\",")),
                              utf16le(QStringLiteral("\"type\":\"procedure\",")),
                              utf16le(QStringLiteral("\"data\":{}}\r\n"))}
            << QStringList{QStringLiteral("{\"reqId\":\"1\",\"type\":\"procedure\",\"data\":{}}")};
        QTest::newRow("two replies in one read")
            << QByteArrayList{utf16le(QStringLiteral("{\"a\":1}\r\n{\"b\":2}\r\n"))}
            << QStringList{QStringLiteral("{\"a\":1}"), QStringLiteral("{\"b\":2}")};
        QTest::newRow("a reply longer than one read")
            << QByteArrayList{utf16le(longLine + QStringLiteral("\r\n"))} << QStringList{longLine};
        QTest::newRow("CR LF split across reads")
            << QByteArrayList{utf16le(QStringLiteral("A\r")), utf16le(QStringLiteral("\nB\r\n"))}
            << QStringList{QStringLiteral("A"), QStringLiteral("B")};
        QTest::newRow("A LF LF B LF")
            << QByteArrayList{utf16le(QStringLiteral("A\n\nB\n"))}
            << QStringList{QStringLiteral("A"), QString(), QStringLiteral("B")};
        QTest::newRow("a lone CR ends a line")
            << QByteArrayList{utf16le(QStringLiteral("A\rB\r\n"))}
            << QStringList{QStringLiteral("A"), QStringLiteral("B")};
        QTest::newRow("a CR ending a read, then no LF")
            << QByteArrayList{utf16le(QStringLiteral("A\r")), utf16le(QStringLiteral("B\n"))}
            << QStringList{QStringLiteral("A"), QStringLiteral("B")};
        QTest::newRow("a surrogate pair split across reads")
            << QByteArrayList{surrogate.left(4), surrogate.mid(4)}
            << QStringList{QStringLiteral("X\U0001F600")};
        QTest::newRow("an odd byte split") << QByteArrayList{accented.left(5), accented.mid(5)}
                                           << QStringList{QStringLiteral("Grüße")};
        QTest::newRow("an odd byte split inside a surrogate pair")
            << QByteArrayList{surrogate.left(5), surrogate.mid(5)}
            << QStringList{QStringLiteral("X\U0001F600")};
        QTest::newRow("a read's text ends before its first NUL")
            << QByteArrayList{utf16le(QStringLiteral("AB")) + QByteArray(2, '\0') +
                                  utf16le(QStringLiteral("junk")),
                              utf16le(QStringLiteral("C\r\n"))}
            << QStringList{QStringLiteral("ABC")};
    }
    void incomingLines() {
        QFETCH(QByteArrayList, reads);
        QFETCH(QStringList, lines);
        ServicePipe tx(_dir->path(), QStringLiteral("veltraned_tx"));
        ServicePipe rx(_dir->path(), QStringLiteral("veltraned_rx"));
        RPCTransportWindows transport;
        QStringList heard;
        transport.onReceive(this, [&](const QString& line) { heard << line; });
        int chunks = 0;
        connect(&transport, &RPCTransportWindows::rawChunks, this, [&] { ++chunks; });
        QVERIFY(bringUp(transport, tx, rx));

        // Each piece is written once the previous one has been read, so the reads fall where
        // the row says (a piece of more than 1024 bytes takes several reads).
        int expectedChunks = 0;
        for (const QByteArray& piece : reads) {
            QVERIFY(tx.write(piece));
            expectedChunks += static_cast<int>((piece.size() + 1023) / 1024);
            QTRY_COMPARE(chunks, expectedChunks);
        }
        QCOMPARE(heard, lines);
        QVERIFY(!LogCapture::has(errorLine("RPCTransportWindows: onReceive is not yet called")));
    }

    // A line longer than the limit (10 characters here) is dropped as it passes the limit,
    // and the lines after its end come through as usual.
    void overlongLinesAreDropped_data() {
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("dropped");
        QTest::newRow("at the limit")
            << QStringList{"0123456789\r\n"} << QStringList{"0123456789"} << 0;
        QTest::newRow("one over, then a line")
            << QStringList{"0123456789A\r\nok\r\n"} << QStringList{"ok"} << 1;
        QTest::newRow("growing over many reads")
            << QStringList{"01234", "56789", "ABCDE", "FGH", "IJ\r\nok\n"} << QStringList{"ok"}
            << 1;
        QTest::newRow("CR LF split right after an overlong line")
            << QStringList{"0123456789ABC\r", "\nok\r\n"} << QStringList{"ok"} << 1;
        QTest::newRow("two overlong lines")
            << QStringList{"0123456789AB\nx\n0123456789AB\ny\n"} << QStringList{"x", "y"} << 2;
        QTest::newRow("never ended")
            << QStringList{"0123456789", "ABCDEFGHIJ", "KLMNOPQRST"} << QStringList{} << 1;
    }
    void overlongLinesAreDropped() {
        QFETCH(QStringList, chunks);
        QFETCH(QStringList, lines);
        QFETCH(int, dropped);
        Utf16LineCutter cutter(10);
        QStringList heard;
        for (const QString& chunk : chunks) {
            heard << cutter.feed(chunk);
            QVERIFY(cutter.pending().size() <= 10); // memory stays bounded
        }
        QCOMPARE(heard, lines);
        QCOMPARE(cutter.droppedLines(), qsizetype(dropped));
    }

    void outgoingLines_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("a request with non-ASCII text") << QStringList{
            QStringLiteral("{\"email\":\"jürgen@例え.jp\",\"note\":\"\U0001F600 ✓\"}")};
        QTest::newRow("three requests back to back") << QStringList{
            QStringLiteral("{\"n\":1}"), QStringLiteral("{\"n\":2}"), QStringLiteral("{\"n\":3}")};
    }
    void outgoingLines() {
        QFETCH(QStringList, lines);
        ServicePipe tx(_dir->path(), QStringLiteral("veltraned_tx"));
        ServicePipe rx(_dir->path(), QStringLiteral("veltraned_rx"));
        CountingPipes& pipes = _pipes.emplace();
        RPCTransportWindows transport(withPipes(pipes));
        QVERIFY(bringUp(transport, tx, rx));

        QByteArray expected;
        for (const QString& line : lines) {
            sendNow(transport, line);
            expected += utf16le(line + QStringLiteral("\r\n"));
        }
        QTRY_COMPARE(rx.received(), expected);
        QVERIFY(expected.endsWith(QByteArray("\r\0\n\0", 4)));
        // One write per line, of exactly two bytes per code unit.
        QCOMPARE(pipes.writes.load(), static_cast<int>(lines.size()));
        QCOMPARE(qsizetype(pipes.lastWriteSize.load()), (lines.last().size() + 2) * 2);
    }

    void receiversInOrderOncePerListener() {
        ServicePipe tx(_dir->path(), QStringLiteral("veltraned_tx"));
        ServicePipe rx(_dir->path(), QStringLiteral("veltraned_rx"));
        RPCTransportWindows transport;
        QStringList calls;
        int first = 0;
        int second = 0;
        transport.onReceive(&first, [&](const QString& line) { calls << "first " + line; });
        transport.onReceive(&second, [&](const QString& line) { calls << "second " + line; });
        transport.onReceive(&first, [&](const QString& line) { calls << "again " + line; });
        QVERIFY(bringUp(transport, tx, rx));
        QVERIFY(tx.write(utf16le(QStringLiteral("L\r\n"))));
        QTRY_COMPARE(calls, (QStringList{QStringLiteral("first L"), QStringLiteral("second L")}));
    }

    void failedStart_data() {
        QTest::addColumn<bool>("txExists");
        QTest::addColumn<bool>("rxExists");
        QTest::addColumn<int>("disconnects");
        QTest::newRow("only the transmit pipe") << true << false << 1;
        QTest::newRow("only the receive pipe") << false << true << 1;
        QTest::newRow("both pipes missing") << false << false << 2;
    }
    void failedStart() {
        QFETCH(bool, txExists);
        QFETCH(bool, rxExists);
        QFETCH(int, disconnects);
        std::optional<ServicePipe> tx;
        std::optional<ServicePipe> rx;
        if (txExists) {
            tx.emplace(_dir->path(), QStringLiteral("veltraned_tx"));
        }
        if (rxExists) {
            rx.emplace(_dir->path(), QStringLiteral("veltraned_rx"));
        }
        CountingPipes& pipes = _pipes.emplace();
        RPCTransportWindows transport(withPipes(pipes));
        int notices = 0;
        transport.onDisconnectFromServer([&] { ++notices; });

        const auto outcome = beginStart(transport);
        QTRY_VERIFY(outcome->done);
        QVERIFY(outcome->connectError);
        // Each failed open has told the callback by the time start fails.
        QCOMPARE(notices, disconnects);
        QVERIFY(transport.pipeHandles().empty());
        QTRY_VERIFY(LogCapture::has(errorLine("Failed to CreateFile, result = -1")));
        QTRY_VERIFY(LogCapture::has(debugLine("RPCTransportWindows: Started")));
        if (!txExists) {
            QVERIFY(LogCapture::has(debugLine("pipeRX = -1, name = " + kTx)));
        }
        if (!rxExists) {
            QVERIFY(LogCapture::has(debugLine("pipeTX = -1, name = " + kRx)));
        }

        // The pipe that did open is closed once and its worker ends; no further notice.
        ServicePipe* opened = tx ? &*tx : rx ? &*rx : nullptr;
        if (opened != nullptr) {
            QTRY_VERIFY(opened->peerClosed());
            QTRY_COMPARE(pipes.closes.size(), std::size_t(1));
            QCOMPARE(pipes.closes.begin()->second, 1);
        }
        QTRY_VERIFY(threadCount() <= _baseThreads);
        QVERIFY(!LogCapture::has(debugLine("RPCTransportWindows: Ready")));

        // stop after a failed start touches no handle.
        const auto cancels = pipes.cancels;
        const auto closes = pipes.closes;
        stopNow(transport);
        QCoreApplication::processEvents();
        QCOMPARE(pipes.cancels, cancels);
        QCOMPARE(pipes.closes, closes);
        QCOMPARE(notices, disconnects);
        QVERIFY(!pipes.handledOffMainThread);
    }

    // A program started with standard input closed is given descriptor 0 for its first socket,
    // and that is as good a pipe as any. Here the reading worker's pipe gets 0 for certain:
    // descriptor 0 is freed right before its open, once both workers stand at their opens, so
    // no thread starting up can take the number first.
    void descriptorZeroIsAGoodPipe() {
        char target[256] = {};
        const ssize_t length = ::readlink("/proc/self/fd/0", target, sizeof target - 1);
        const QByteArray stdinIs(target, length > 0 ? length : 0);
        if (stdinIs.startsWith("socket:") || stdinIs.startsWith("anon_inode:")) {
            QSKIP("descriptor 0 is one of this process's own sockets, not standard input");
        }
        ServicePipe tx(_dir->path(), QStringLiteral("veltraned_tx"));
        ServicePipe rx(_dir->path(), QStringLiteral("veltraned_rx"));
        CountingPipes& pipes = _pipes.emplace();
        std::latch bothAtTheirOpen(2);
        std::mutex oneOpenAtATime;
        pipes.open = [&](const std::string& name) {
            bothAtTheirOpen.arrive_and_wait();
            const std::lock_guard<std::mutex> lock(oneOpenAtATime);
            if (name == kTx.toStdString()) {
                ::close(0);
            }
            return PipeApi::platform().openExisting(name);
        };
        // Standard input comes back once the transport has closed descriptor 0, also when a
        // check below fails (the transport goes first: it is made after this guard).
        const int savedStdin = length > 0 ? ::fcntl(0, F_DUPFD_CLOEXEC, 3) : -1;
        const auto restoreStdin = qScopeGuard([&] {
            if (!QTest::qWaitFor([&] { return pipes.closes.count(0) > 0; })) {
                qWarning("descriptor 0 was not closed by the transport");
            }
            if (savedStdin >= 0) {
                ::dup2(savedStdin, 0);
                ::close(savedStdin);
            }
        });

        RPCTransportWindows transport(withPipes(pipes));
        int notices = 0;
        transport.onDisconnectFromServer([&] { ++notices; });
        QStringList heard;
        transport.onReceive(this, [&](const QString& line) { heard << line; });
        QVERIFY(bringUp(transport, tx, rx));
        QCOMPARE(transport.pipeHandles().at(0), PipeApi::Handle(0));
        QTRY_VERIFY(LogCapture::has(debugLine("pipeRX = 0, name = " + kTx)));

        QVERIFY(tx.write(utf16le(QStringLiteral("{\"reqId\":\"1\"}\r\n"))));
        QTRY_COMPARE(heard, QStringList{QStringLiteral("{\"reqId\":\"1\"}")});
        sendNow(transport, QStringLiteral("ping"));
        QTRY_COMPARE(rx.received(), utf16le(QStringLiteral("ping\r\n")));

        stopNow(transport);
        QTRY_COMPARE(notices, 1);
        QCOMPARE(pipes.closes.at(0), 1);
    }

    void sendWhileNotUpIsDropped() {
        ServicePipe tx(_dir->path(), QStringLiteral("veltraned_tx"));
        ServicePipe rx(_dir->path(), QStringLiteral("veltraned_rx"));
        RPCTransportWindows transport;
        sendNow(transport, QStringLiteral("before start"));
        QTRY_VERIFY(
            LogCapture::has(debugLine("RPCTransportWindows: no sendingThread, ignoring send")));

        const auto outcome = beginStart(transport);
        sendNow(transport, QStringLiteral("while opening"));
        QTRY_VERIFY(outcome->done);
        QVERIFY(!outcome->connectError);
        QTRY_COMPARE(LogCapture::lines().count(
                         debugLine("RPCTransportWindows: no sendingThread, ignoring send")),
                     2);
        // Dropped, not held back: only the line sent once the link is up arrives.
        QTRY_VERIFY(rx.connected());
        sendNow(transport, QStringLiteral("up"));
        QTRY_COMPARE(rx.received(), utf16le(QStringLiteral("up\r\n")));
    }

    void stopOnALiveLink() {
        ServicePipe tx(_dir->path(), QStringLiteral("veltraned_tx"));
        ServicePipe rx(_dir->path(), QStringLiteral("veltraned_rx"));
        CountingPipes& pipes = _pipes.emplace();
        RPCTransportWindows transport(withPipes(pipes));
        int notices = 0;
        transport.onDisconnectFromServer([&] { ++notices; });
        QStringList heard;
        // The receiver stops the link on the first of two lines that came in one read.
        transport.onReceive(this, [&](const QString& line) {
            heard << line;
            stopNow(transport);
        });
        QVERIFY(bringUp(transport, tx, rx));
        const std::vector<PipeApi::Handle> handles = transport.pipeHandles();
        QCOMPARE(handles.size(), std::size_t(2));
        QVERIFY(handles[0] >= 1 && handles[1] >= 1 && handles[0] != handles[1]);

        QVERIFY(tx.write(utf16le(QStringLiteral("A\r\nB\r\n"))));
        QTRY_COMPARE(notices, 1);
        // The receivers were gone at once: B found none.
        QCOMPARE(heard, QStringList{QStringLiteral("A")});
        QTRY_VERIFY(LogCapture::has(errorLine("RPCTransportWindows: onReceive is not yet called")));
        // Both handles closed exactly once, by the main loop.
        QCOMPARE(pipes.closes, (std::map<PipeApi::Handle, int>{{handles[0], 1}, {handles[1], 1}}));
        QVERIFY(!pipes.handledOffMainThread);
        QVERIFY(tx.peerClosed());
        QVERIFY(rx.peerClosed());

        // The main loop's lines in order; the reading worker's read error comes after the
        // cancel that caused it and before the main loop hears of it.
        const QString cancelReader =
            debugLine(QStringLiteral("RPCTransportWindows: CancelIoEx %1").arg(handles[0]));
        const QString cancelWriter =
            debugLine(QStringLiteral("RPCTransportWindows: CancelIoEx %1").arg(handles[1]));
        const QString readError =
            errorLine(QStringLiteral("pipeRX Read error, result = 0, lastError = %1").arg(EPIPE));
        const QString stopping = debugLine("RPCTransportWindows: Stopping...");
        const QString stopped = debugLine("RPCTransportWindows: Stopped I/O threads");
        QTRY_VERIFY2(LogCapture::hasInOrder({debugLine("RPCTransportWindows: Started"),
                                             debugLine("RPCTransportWindows: Ready"), cancelReader,
                                             cancelWriter, stopping, stopped}),
                     qPrintable(LogCapture::lines().join('\n')));
        QVERIFY2(LogCapture::hasInOrder({cancelReader, readError, stopping}),
                 qPrintable(LogCapture::lines().join('\n')));
        QVERIFY(LogCapture::has(
            debugLine(QStringLiteral("pipeRX = %1, name = %2").arg(handles[0]).arg(kTx))));
        QVERIFY(LogCapture::has(
            debugLine(QStringLiteral("pipeTX = %1, name = %2").arg(handles[1]).arg(kRx))));
        QCOMPARE(LogCapture::lines().count(debugLine(
                     QStringLiteral("RPCTransportWindows: CancelIoEx %1").arg(handles[0]))),
                 1);

        // A second stop finds nothing left to do.
        stopNow(transport);
        QCoreApplication::processEvents();
        QCOMPARE(notices, 1);
        QCOMPARE(pipes.cancels.at(handles[0]), 1);
    }

    void cancelledPipesKeepTheirNumbersWhileWorkersRun() {
        // The reading worker is in its pause after a read when stop comes. Were its descriptor
        // closed at once, the next socket made in the process would get the same number and
        // the worker's next read would take that socket's data.
        ServicePipe tx(_dir->path(), QStringLiteral("veltraned_tx"));
        ServicePipe rx(_dir->path(), QStringLiteral("veltraned_rx"));
        CountingPipes& pipes = _pipes.emplace();
        RPCTransportOptions options = withPipes(pipes);
        options.pauses.afterRead = 100ms;
        RPCTransportWindows transport(options);
        int notices = 0;
        transport.onDisconnectFromServer([&] { ++notices; });
        QStringList heard;
        transport.onReceive(this, [&](const QString& line) { heard << line; });
        QVERIFY(bringUp(transport, tx, rx));
        const std::vector<PipeApi::Handle> handles = transport.pipeHandles();
        QVERIFY(tx.write(utf16le(QStringLiteral("A\r\n"))));
        QTRY_COMPARE(heard, QStringList{QStringLiteral("A")});

        stopNow(transport);
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        for (const PipeApi::Handle handle : handles) {
            QVERIFY(::fcntl(static_cast<int>(handle), F_GETFD) != -1);
            QVERIFY(pair[0] != handle && pair[1] != handle);
        }
        QTRY_COMPARE(notices, 1);
        QCOMPARE(pipes.closes, (std::map<PipeApi::Handle, int>{{handles[0], 1}, {handles[1], 1}}));
        ::close(pair[0]);
        ::close(pair[1]);
    }

    void serviceEndsTheLink() {
        ServicePipe tx(_dir->path(), QStringLiteral("veltraned_tx"));
        ServicePipe rx(_dir->path(), QStringLiteral("veltraned_rx"));
        CountingPipes& pipes = _pipes.emplace();
        RPCTransportWindows transport(withPipes(pipes));
        int replaced = 0;
        int notices = 0;
        transport.onDisconnectFromServer([&] { ++replaced; });
        transport.onDisconnectFromServer([&] { ++notices; });
        QVERIFY(bringUp(transport, tx, rx));
        const std::vector<PipeApi::Handle> handles = transport.pipeHandles();

        tx.closeConnection();
        QTRY_COMPARE(notices, 1);
        QCOMPARE(replaced, 0);
        QTRY_VERIFY(rx.peerClosed());
        QCOMPARE(pipes.closes, (std::map<PipeApi::Handle, int>{{handles[0], 1}, {handles[1], 1}}));
        QTRY_VERIFY(LogCapture::has(
            errorLine(QStringLiteral("pipeRX Read error, result = 0, lastError = %1").arg(EPIPE))));

        sendNow(transport, QStringLiteral("after the end"));
        QTRY_VERIFY(
            LogCapture::has(debugLine("RPCTransportWindows: no sendingThread, ignoring send")));
    }

    void writeFailureEndsTheLink() {
        ServicePipe tx(_dir->path(), QStringLiteral("veltraned_tx"));
        ServicePipe rx(_dir->path(), QStringLiteral("veltraned_rx"));
        CountingPipes& pipes = _pipes.emplace();
        RPCTransportWindows transport(withPipes(pipes));
        QVERIFY(bringUp(transport, tx, rx));
        const std::vector<PipeApi::Handle> handles = transport.pipeHandles();

        rx.closeConnection();
        sendNow(transport, QStringLiteral("ping"));
        QTRY_VERIFY(LogCapture::has(errorLine("pipeTX Failed to send data, result = 0")));
        // Nobody set a disconnect callback: the end is logged instead.
        QTRY_VERIFY(LogCapture::has(
            errorLine("RPCTransportWindows: onDisconnectFromServer is not yet called")));
        // The reading worker was released by the cancel and its pipe closed too.
        QVERIFY(tx.peerClosed());
        QCOMPARE(pipes.closes, (std::map<PipeApi::Handle, int>{{handles[0], 1}, {handles[1], 1}}));
    }

    void stopWhileOpeningEndsTheLinkOnceUp() {
        ServicePipe tx(_dir->path(), QStringLiteral("veltraned_tx"));
        ServicePipe rx(_dir->path(), QStringLiteral("veltraned_rx"));
        CountingPipes& pipes = _pipes.emplace();
        RPCTransportWindows transport(withPipes(pipes));
        int notices = 0;
        transport.onDisconnectFromServer([&] { ++notices; });
        const auto outcome = beginStart(transport);
        stopNow(transport);
        QTRY_VERIFY(outcome->done);
        QVERIFY(!outcome->connectError);
        QTRY_COMPARE(notices, 1);
        QTRY_VERIFY(tx.peerClosed());
        QTRY_VERIFY(rx.peerClosed());
        QCOMPARE(pipes.closes.size(), std::size_t(2));
        for (const auto& [handle, count] : pipes.closes) {
            QCOMPARE(count, 1);
        }
    }

    void destroyingTheTransportReleasesEverything() {
        ServicePipe tx(_dir->path(), QStringLiteral("veltraned_tx"));
        ServicePipe rx(_dir->path(), QStringLiteral("veltraned_rx"));
        CountingPipes& pipes = _pipes.emplace();
        int notices = 0;

        // While start waits: start fails instead of waiting for good.
        auto opening = std::make_unique<RPCTransportWindows>(withPipes(pipes));
        const auto outcome = beginStart(*opening);
        opening.reset();
        QTRY_VERIFY(outcome->done);
        QVERIFY(outcome->connectError);
        // Whatever pipe a worker opened before it was cut loose is closed, once. (Once the
        // threads are gone no open can follow; the closes come from the main loop after.)
        QTRY_VERIFY(threadCount() <= _baseThreads);
        QTRY_COMPARE(pipes.closeCount(), pipes.opened.load());
        for (const auto& [handle, count] : pipes.closes) {
            QCOMPARE(count, 1);
        }
        // Take in whatever connection the destroyed transport made before dropping it.
        tx.connected();
        rx.connected();
        tx.closeConnection();
        rx.closeConnection();
        pipes.closes.clear();

        // While up: the workers end and both pipes are closed once, without a notice.
        auto live = std::make_unique<RPCTransportWindows>(withPipes(pipes));
        live->onDisconnectFromServer([&] { ++notices; });
        QVERIFY(bringUp(*live, tx, rx));
        const std::vector<PipeApi::Handle> handles = live->pipeHandles();
        live.reset();
        QTRY_VERIFY(tx.peerClosed());
        QTRY_VERIFY(rx.peerClosed());
        QTRY_COMPARE(pipes.closes,
                     (std::map<PipeApi::Handle, int>{{handles[0], 1}, {handles[1], 1}}));
        QCOMPARE(notices, 0);
    }

    void linkCyclesLeaveNothingBehind() {
        Logger::instance().setConsole(false);
        ServicePipe tx(_dir->path(), QStringLiteral("veltraned_tx"));
        auto rx = std::make_unique<ServicePipe>(_dir->path(), QStringLiteral("veltraned_rx"));
        RPCTransportOptions fast;
        fast.pauses.afterOpen = 1ms;
        fast.pauses.afterRead = 0ms;

        // A full link: up, one line each way, stopped, ended.
        auto cycle = [&]() -> bool {
            RPCTransportWindows transport(fast);
            int notices = 0;
            transport.onDisconnectFromServer([&] { ++notices; });
            QStringList heard;
            transport.onReceive(&heard, [&](const QString& line) { heard << line; });
            if (!bringUp(transport, tx, *rx)) {
                return false;
            }
            sendNow(transport, QStringLiteral("ping"));
            if (!tx.write(utf16le(QStringLiteral("pong\r\n"))) || !QTest::qWaitFor([&] {
                    return heard == QStringList{QStringLiteral("pong")} &&
                           rx->received() == utf16le(QStringLiteral("ping\r\n"));
                })) {
                return false;
            }
            stopNow(transport);
            const bool ended = QTest::qWaitFor(
                [&] { return notices == 1 && tx.peerClosed() && rx->peerClosed(); });
            tx.closeConnection();
            rx->closeConnection();
            return ended;
        };
        // A start that finds only the transmit pipe, as a retrying program meets it.
        auto failedCycle = [&]() -> bool {
            RPCTransportWindows transport(fast);
            transport.onDisconnectFromServer([] {});
            const auto outcome = beginStart(transport);
            const bool failed = QTest::qWaitFor([&] { return outcome->done; }) &&
                                outcome->connectError &&
                                QTest::qWaitFor([&] { return tx.peerClosed(); });
            tx.closeConnection();
            return failed;
        };

        QVERIFY(cycle()); // warms up whatever Qt makes on first use
        QTRY_VERIFY(threadCount() <= _baseThreads);
        const int descriptors = descriptorCount();
        for (int i = 0; i < 200; ++i) {
            QVERIFY2(cycle(), qPrintable(QStringLiteral("cycle %1").arg(i)));
        }
        QTRY_VERIFY(threadCount() <= _baseThreads);
        QTRY_VERIFY(descriptorCount() <= descriptors);

        rx.reset();
        for (int i = 0; i < 50; ++i) {
            QVERIFY2(failedCycle(), qPrintable(QStringLiteral("failed start %1").arg(i)));
        }
        QTRY_VERIFY(threadCount() <= _baseThreads);
        QTRY_VERIFY(descriptorCount() <= descriptors - 1);
        Logger::instance().setConsole(true);
        LogCapture::lines().clear();
    }

private:
    std::optional<QTemporaryDir> _dir;
    // A test's pipe layer: a destroyed transport's workers still call it until they end, which
    // is after the test function has returned.
    std::optional<CountingPipes> _pipes;
    int _baseThreads = 0;
    int _baseDescriptors = 0;
};

QTEST_GUILESS_MAIN(TestTransport)
#include "test_transport.moc"
