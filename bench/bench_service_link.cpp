// The link to the background service, measured three ways:
//
// - Incoming path: reply bytes (UTF-16 LE lines, cut into the 1024-byte reads the pipe worker
//   makes) through the client's own chunk decoder and line cutter, the request channel that
//   matches each reply to its request, and the service client's reply reading, up to completed
//   calls. No pipe, no worker pauses: the throughput of the code alone, in MB/s of UTF-16 input.
// - Round trip of a small request (get_connection_settings) through RPCClient over the real
//   sockets to veltraned-sim, with the transport's real pauses and without them: median and p99.
// - Loading a node list of 200 and of 1000 nodes through RPCClient from veltraned-sim, as the
//   transport's pauses (10 ms after each 1024-byte read) make it, and without the pauses.
//
// Run: build/bench/bench_service_link (the sim is started from the build tree).

#include "tools/veltraned_sim/testing/sim_process.h"
#include "veltrane_client/rpc_client.h"
#include "veltrane_log/logger.h"
#include "veltrane_runtime/rpc_desktop.h"
#include "veltrane_runtime/rpc_line_framing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace veltrane;
using veltrane::sim::testing::SimProcess;

namespace {

// ---- Realistic replies ----------------------------------------------------------------------

Json nodeObject(int i) {
    // Spread over the globe with fractions, as the service sends them.
    const double lat = -60.0 + std::fmod(i * 37.123, 130.0) + 0.25;
    const double lng = -170.0 + std::fmod(i * 71.457, 340.0) + 0.5;
    static const char* const countries[] = {"DE", "FR", "NL", "CH", "SE", "JP",
                                            "CA", "US", "BR", "AU", "IT", "ES"};
    return Json{{"_id", "node-" + std::to_string(i)},
                {"address", "10." + std::to_string(i / 65536 % 256) + "." +
                                std::to_string(i / 256 % 256) + "." + std::to_string(i % 256)},
                {"masterCompatible", i % 3 == 0},
                {"status", Json{{"active", i % 17 != 0}}},
                {"location", Json{{"country", countries[i % 12]}, {"lat", lat}, {"lng", lng}}}};
}

Json nodeListData(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back(nodeObject(i));
    }
    return Json{{"list", list}};
}

Json logData() {
    std::string content;
    while (content.size() < 16000) {
        content += "2030-04-02T08:31:12.204Z [INFO] route 3 PENDING_START -> ROUTE_ACTIVE "
                   "(Zürich, São Paulo, 東京)\n";
    }
    return Json{{"content", content}, {"platform", "Windows 11 Pro 23H2 (x64), veltraned 2.4.1"}};
}

// ---- A transport of the bench's own: lines out are kept, bytes in go through the client's
// decoder and line cutter on this thread (the pipe worker decodes; the main loop cuts). --------

class MemoryTransport final : public RPCTransport {
public:
    QCoro::Task<void> start() override { co_return; }
    QCoro::Task<void> stop() override {
        _receivers.clear();
        if (_disconnect) {
            _disconnect();
        }
        co_return;
    }
    QCoro::Task<void> send(QString line) override {
        sent.push_back(std::move(line));
        co_return;
    }
    void onReceive(const void* listener, LineReceiver receiver) override {
        for (const auto& entry : _receivers) {
            if (entry.first == listener) {
                return;
            }
        }
        _receivers.emplace_back(listener, std::move(receiver));
    }
    void onDisconnectFromServer(DisconnectCallback callback) override {
        _disconnect = std::move(callback);
    }

    // One pipe read's worth of bytes.
    void deliver(const char* data, qsizetype size) {
        const QString chunk = _decoder.decode(data, size);
        for (const QString& line : _cutter.feed(chunk)) {
            for (std::size_t i = 0; i < _receivers.size(); ++i) {
                _receivers[i].second(line);
            }
        }
    }

    std::vector<QString> sent;

private:
    std::vector<std::pair<const void*, LineReceiver>> _receivers;
    DisconnectCallback _disconnect;
    Utf16ChunkDecoder _decoder;
    Utf16LineCutter _cutter;
};

QByteArray replyBytes(const QString& requestLine, const Json& data) {
    const Json request = Json::parse(requestLine.toStdString());
    const Json reply{{"reqId", request["reqId"]}, {"type", "procedure"}, {"data", data}};
    return encodeUtf16Line(compactJson(reply));
}

template <typename T> QCoro::Task<void> countDone(QCoro::Task<T> task, int* done, int* failed) {
    try {
        co_await std::move(task);
    } catch (...) {
        ++*failed;
    }
    ++*done;
}

enum ReplyKind { SmallReply, NodeListReply, LogReply };

void BM_IncomingPath(benchmark::State& state) {
    const auto kind = static_cast<ReplyKind>(state.range(0));
    const int inFlight = static_cast<int>(state.range(1));
    const Json data = kind == SmallReply      ? Json{{"logLevel", "Info"}, {"sdkNodePort", 4242}}
                      : kind == NodeListReply ? nodeListData(200)
                                              : logData();
    auto transport = std::make_shared<MemoryTransport>();
    RPCClient& client = RPCClient::instance();
    client.reset();
    {
        auto started = client.start(transport);
        Q_UNUSED(started);
    }
    QCoreApplication::processEvents();

    std::int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        transport->sent.clear();
        int done = 0;
        int failed = 0;
        for (int i = 0; i < inFlight; ++i) {
            auto watcher = kind == SmallReply ? countDone(client.getSDKConfig(), &done, &failed)
                           : kind == NodeListReply
                               ? countDone(client.getListSnodes(), &done, &failed)
                               : countDone(client.getServiceLog(), &done, &failed);
            Q_UNUSED(watcher);
        }
        QByteArray stream;
        for (const QString& line : transport->sent) {
            stream += replyBytes(line, data);
        }
        state.ResumeTiming();

        for (qsizetype at = 0; at < stream.size(); at += PipeApi::kMaxReadBytes) {
            transport->deliver(stream.constData() + at,
                               std::min<qsizetype>(PipeApi::kMaxReadBytes, stream.size() - at));
        }
        while (done < inFlight) {
            QCoreApplication::processEvents();
        }
        if (failed > 0) {
            state.SkipWithError("a reply failed");
            break;
        }
        bytes += stream.size();
    }
    state.SetBytesProcessed(bytes);
    state.counters["reply_bytes"] =
        static_cast<double>(bytes) /
        static_cast<double>(std::max<std::int64_t>(1, state.iterations())) / inFlight;
    client.reset();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_IncomingPath)
    ->ArgNames({"kind", "in_flight"})
    ->Args({SmallReply, 64})
    ->Args({NodeListReply, 4})
    ->Args({LogReply, 8})
    ->Unit(benchmark::kMicrosecond);

// The floor for the same bytes: decode, one JSON parse of each line and reading the result
// record, nothing else. The distance to BM_IncomingPath is what the channels, the log lines and
// the repeated parsing of each reply cost.
void BM_ReplyReadingFloor(benchmark::State& state) {
    const auto kind = static_cast<ReplyKind>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    const Json data = kind == SmallReply      ? Json{{"logLevel", "Info"}, {"sdkNodePort", 4242}}
                      : kind == NodeListReply ? nodeListData(200)
                                              : logData();
    const RPCProcedureName procedure = kind == SmallReply      ? RPCProcedureName::get_sdk_config
                                       : kind == NodeListReply ? RPCProcedureName::get_nodes_list
                                                               : RPCProcedureName::get_log;
    QByteArray stream;
    for (int i = 0; i < count; ++i) {
        const Json reply{{"reqId", "00000000-0000-4000-8000-000000000000"},
                         {"type", "procedure"},
                         {"data", data}};
        stream += encodeUtf16Line(compactJson(reply));
    }
    std::int64_t bytes = 0;
    for (auto _ : state) {
        Utf16ChunkDecoder decoder;
        Utf16LineCutter cutter;
        for (qsizetype at = 0; at < stream.size(); at += PipeApi::kMaxReadBytes) {
            const QString chunk =
                decoder.decode(stream.constData() + at,
                               std::min<qsizetype>(PipeApi::kMaxReadBytes, stream.size() - at));
            for (const QString& line : cutter.feed(chunk)) {
                const Json envelope = Json::parse(line.toStdString());
                benchmark::DoNotOptimize(parseRPCResponse(procedure, envelope["data"]));
            }
        }
        bytes += stream.size();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReplyReadingFloor)
    ->ArgNames({"kind", "lines"})
    ->Args({SmallReply, 64})
    ->Args({NodeListReply, 4})
    ->Args({LogReply, 8})
    ->Unit(benchmark::kMicrosecond);

// ---- Against veltraned-sim over the real sockets --------------------------------------------

// A scenario with `nodes` nodes in every list and one user.
QString writeScenario(const QString& folder, int nodes) {
    Json list = Json::array();
    for (int i = 0; i < nodes; ++i) {
        Json node = nodeObject(i);
        node["types"] = Json::array({"pu", "master", "holonode"});
        list.push_back(node);
    }
    const Json scenario{{"users", Json::array({Json{{"_id", "u-bench"},
                                                    {"name", "Bench User"},
                                                    {"email", "bench@example.com"},
                                                    {"plan", "Talvane-monthly"},
                                                    {"cancels", ""},
                                                    {"password", "bench-password"}}})},
                        {"nodes", list}};
    const QString path = folder + QStringLiteral("/nodes-%1.json").arg(nodes);
    std::ofstream(path.toStdString()) << scenario.dump();
    return path;
}

struct SimLink {
    QTemporaryDir dir;
    std::unique_ptr<SimProcess> sim;

    explicit SimLink(int nodes, PipePauses pauses) {
        sim = std::make_unique<SimProcess>(writeScenario(dir.path(), nodes),
                                           QStringList{QStringLiteral("--quiet")});
        if (!sim->start()) {
            qFatal("veltraned-sim did not start: %s", qPrintable(sim->log()));
        }
        qputenv("VELTRANE_PIPE_DIR", sim->pipeDir().toUtf8());
        sim->command(QStringLiteral("signin bench@example.com"));
        RPCClient::instance().reset();
        int done = 0;
        int failed = 0;
        auto task = countDone(RPCClient::instance().start(std::make_shared<RPCTransportWindows>(
                                  RPCTransportOptions{pauses})),
                              &done, &failed);
        Q_UNUSED(task);
        while (done == 0) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        if (failed > 0) {
            qFatal("the client did not connect to veltraned-sim");
        }
    }
    ~SimLink() {
        RPCClient::instance().reset();
        QCoreApplication::processEvents();
        sim->stop();
    }
};

// Starts the call that `makeCall` makes and waits for it in an event loop, as the program's
// main loop waits; its wall time in milliseconds from before the request was built, or -1 when
// it failed. (A call that never ends counts as failed after 30 s rather than hanging the bench.)
template <typename MakeCall> double timed(MakeCall makeCall) {
    struct Tally {
        int done = 0;
        int failed = 0;
        QEventLoop* loop = nullptr;
    };
    // Shared with the watcher, which may outlive this frame when the call never ends.
    auto tally = std::make_shared<Tally>();
    using Call = decltype(makeCall());
    auto watch = [](Call t, std::shared_ptr<Tally> into) -> QCoro::Task<void> {
        co_await countDone(std::move(t), &into->done, &into->failed);
        if (into->loop) {
            into->loop->quit();
        }
    };
    QEventLoop loop;
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    auto watcher = watch(makeCall(), tally);
    Q_UNUSED(watcher);
    if (tally->done == 0) {
        tally->loop = &loop;
        loop.exec();
        tally->loop = nullptr;
    }
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    return tally->done == 0 || tally->failed > 0 ? -1 : ms;
}

void reportPercentiles(benchmark::State& state, std::vector<double> samples) {
    if (samples.empty()) {
        return;
    }
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) {
        const auto index =
            static_cast<std::size_t>(std::ceil(q * static_cast<double>(samples.size())) - 1);
        return samples[std::min(index, samples.size() - 1)];
    };
    state.counters["median_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = samples.back();
}

PipePauses pausesOf(std::int64_t arg) {
    using namespace std::chrono_literals;
    return arg == 0 ? PipePauses{0ms, 0ms} : PipePauses{};
}

using PConnSettingsRequest = PNoArgumentsRequest<RPCProcedureName::get_connection_settings>;

QCoro::Task<void> connectionSettings() {
    const PConnSettingsRequest request{};
    co_await RPCClient::instance()._makeRPCRequest(request);
}

void BM_RoundTrip(benchmark::State& state) {
    SimLink link(9, pausesOf(state.range(0)));
    // The first calls warm up both processes.
    for (int i = 0; i < 5; ++i) {
        timed(connectionSettings);
    }
    std::vector<double> samples;
    for (auto _ : state) {
        const double ms = timed(connectionSettings);
        if (ms < 0) {
            state.SkipWithError("get_connection_settings failed");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        samples.push_back(ms);
    }
    reportPercentiles(state, samples);
}
BENCHMARK(BM_RoundTrip)
    ->ArgName("product_pauses")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

QCoro::Task<void> loadNodes(int* count) {
    *count = static_cast<int>((co_await RPCClient::instance().getListSnodes()).size());
}

void BM_LoadNodeList(benchmark::State& state) {
    const int nodes = static_cast<int>(state.range(0));
    SimLink link(nodes, pausesOf(state.range(1)));
    timed([] { return RPCClient::instance().getListSnodes(); }); // warm-up
    std::vector<double> samples;
    for (auto _ : state) {
        int count = 0;
        const double ms = timed([&count] { return loadNodes(&count); });
        if (ms < 0 || count != nodes) {
            state.SkipWithError("the node list did not load");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        samples.push_back(ms);
    }
    reportPercentiles(state, samples);
    const std::int64_t utf16Bytes =
        static_cast<std::int64_t>(compactJson(nodeListData(nodes)).size()) * 2;
    state.counters["reply_kB"] = static_cast<double>(utf16Bytes) / 1024.0;
    state.counters["pipe_reads"] =
        std::ceil(static_cast<double>(utf16Bytes) / PipeApi::kMaxReadBytes);
}
BENCHMARK(BM_LoadNodeList)
    ->ArgNames({"nodes", "product_pauses"})
    ->Args({200, 1})
    ->Args({1000, 1})
    ->Args({200, 0})
    ->Args({1000, 0})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

std::string cpuModel() {
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                return line.mid(line.indexOf(':') + 1).trimmed().toStdString();
            }
        }
    }
    return "unknown";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Every request and reply is logged at debug level; the console would measure the terminal.
    Logger::instance().setConsole(false);
    benchmark::AddCustomContext("cpu_model", cpuModel());
    benchmark::AddCustomContext("nproc", std::to_string(std::thread::hardware_concurrency()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
