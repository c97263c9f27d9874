#pragma once

// Following the client's coroutines from a test without blocking it: a coroutine that throws
// never lets QCoro::waitFor return, so each call is watched by a small task that records how it
// ended (its value or its failure) and when, in the order calls finished.

#include "veltrane_log/logger.h"
#include "veltrane_models/record_errors.h"
#include "veltrane_shared/exceptions.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <vector>

namespace veltrane::testing {

template <typename T> struct Watched {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    bool done = false;
    std::optional<Stored> value;
    std::exception_ptr error;
    // Position among all watched calls in the order they finished (0 first).
    int finishedAs = -1;

    template <typename E> std::optional<E> failure() const {
        if (!error) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }
};

inline int& finishCounter() {
    static int counter = 0;
    return counter;
}

template <typename T>
QCoro::Task<void> fillWatched(QCoro::Task<T> task, std::shared_ptr<Watched<T>> watched) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            watched->value = true;
        } else {
            watched->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        watched->error = std::current_exception();
    }
    watched->finishedAs = finishCounter()++;
    watched->done = true;
}

// Starts watching `task` (which is already running) and returns at once.
template <typename T> std::shared_ptr<Watched<T>> watch(QCoro::Task<T> task) {
    auto watched = std::make_shared<Watched<T>>();
    auto filler = fillWatched(std::move(task), watched);
    Q_UNUSED(filler); // frees itself when it ends
    return watched;
}

// Watches `task` and waits for it to finish (up to `timeoutMs`).
template <typename T>
std::shared_ptr<Watched<T>> settle(QCoro::Task<T> task, int timeoutMs = 10000) {
    auto watched = watch(std::move(task));
    // Callers check `done` (a call still waiting reads as such in describe()).
    static_cast<void>(QTest::qWaitFor([&] { return watched->done; }, timeoutMs));
    return watched;
}

// How a call ended, in one comparable line: "ok", the error record with its fields, or the
// client's own failure.
inline QString describeFailure(const std::exception_ptr& error) {
    if (!error) {
        return QStringLiteral("ok");
    }
    try {
        std::rethrow_exception(error);
    } catch (const VeltraneAPIException& e) {
        return QStringLiteral("platform ") + name(e.error) + QStringLiteral(": ") + e.message;
    } catch (const VeltraneSDKException& e) {
        return QStringLiteral("sdk ") + name(e.error) + QStringLiteral(": ") + e.message;
    } catch (const VeltraneServiceError& e) {
        return QStringLiteral("generic ") + e.error + QStringLiteral(" / ") + e.stack;
    } catch (const LinkEndedError&) {
        return QStringLiteral("link ended");
    } catch (const RecordReadError& e) {
        return QStringLiteral("unreadable: ") + e.message();
    } catch (const GeneralError& e) {
        return QStringLiteral("general: ") + e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
}

template <typename T> QString describe(const Watched<T>& watched) {
    return watched.done ? describeFailure(watched.error) : QStringLiteral("still waiting");
}

// The program's log lines as the main loop saw them; worker threads' lines are handed over to
// the main loop rather than shared with it.
class LogRecorder {
public:
    static LogRecorder& instance() {
        static auto* recorder = new LogRecorder(); // outlives every worker thread that may log
        return *recorder;
    }
    std::vector<std::pair<LogLevel, QString>> lines;

    int count(LogLevel level, const QString& prefix) const {
        int n = 0;
        for (const auto& [lineLevel, message] : lines) {
            if (lineLevel == level && message.startsWith(prefix)) {
                ++n;
            }
        }
        return n;
    }

private:
    LogRecorder() {
        Logger::instance().setConsole(qEnvironmentVariableIsSet("VELTRANE_TEST_LOG"));
        Logger::instance().setSink([this](LogLevel level, const QString& message) {
            if (QThread::currentThread() == qApp->thread()) {
                lines.emplace_back(level, message);
            } else {
                QMetaObject::invokeMethod(
                    qApp, [this, level, message] { lines.emplace_back(level, message); },
                    Qt::QueuedConnection);
            }
        });
    }
};

} // namespace veltrane::testing
