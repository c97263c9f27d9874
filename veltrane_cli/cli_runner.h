#pragma once

#include "veltrane_cli/cli_arguments.h"
#include "veltrane_models/node_model.h"
#include "veltrane_models/route_model.h"
#include "veltrane_models/service_model.h"
#include "veltrane_models/tenant_access_model.h"
#include "veltrane_models/user_model.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <chrono>
#include <coroutine>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace veltrane {
class RouteTable;
}

namespace veltrane::cli {

// A failure the program words itself, with its exit status.
class CliError : public std::exception {
public:
    CliError(int exitStatus, QString text)
        : status(exitStatus), message(std::move(text)), _what(message.toStdString()) {}
    const char* what() const noexcept override { return _what.c_str(); }

    int status;
    QString message;

private:
    std::string _what;
};

// The exit status and the one line for standard error of a failure: the service's own text
// where it gave one, cut and made safe for a terminal as the window cuts it.
std::pair<int, QString> describeFailure(const std::exception_ptr& error);

// Runs one command against the background service through the client core, as a second client
// beside the window: the same requests, the same preference file, the same texts.
class CommandRunner : public QObject {
    Q_OBJECT
public:
    explicit CommandRunner(Request request, FILE* out = stdout, FILE* err = stderr,
                           QObject* parent = nullptr);
    ~CommandRunner() override;

    // The command's exit status; failures are written to the error stream.
    QCoro::Task<int> run();
    // Starts opening the link to the service at once, so that the pipes open while the program
    // reads its preferences; the command's first openLink() takes this link (or its failure).
    void beginLink();
    // The environment of programs this one starts (the browser); this process's own by default.
    void setChildEnvironment(const QProcessEnvironment& environment) { _childEnvironment = environment; }

    // A termination signal: a wait in progress ends (watch with status 0, others with
    // kExitInterrupted). Returns false when nothing waits, so the caller ends the program.
    bool interrupt();

    // Pause between attempts to reach the service again while watching (1 s).
    void setRetryDelay(std::chrono::milliseconds delay) { _retryDelay = delay; }

private:
    struct Wake;
    // Resumes what waits in sleep() on the next turn of the event loop (never inside the
    // caller: an event handler or a timer).
    void wake();
    // Suspends until wake().
    Wake sleep();

    enum class Goal { Up, Down };
    enum class Outcome { Reached, Failed };

    QCoro::Task<int> dispatch();
    QCoro::Task<void> openLink();
    QCoro::Task<void> openNewLink();
    QCoro::Task<void> checkService();
    // The service is of this build and has no start-up error of its own; else throws.
    void checkServiceInfo(const ServiceInfo& info);
    QCoro::Task<std::optional<VeltraneUser>> currentUser();
    QCoro::Task<VeltraneUser> requireUser();

    QCoro::Task<int> status();
    QCoro::Task<int> login();
    QCoro::Task<int> logout();
    QCoro::Task<int> connectRoute();
    QCoro::Task<int> disconnect();
    QCoro::Task<int> services();
    QCoro::Task<int> serviceStartStop(bool start);
    QCoro::Task<int> countries();
    QCoro::Task<int> watch();
    // One link's part of watch: ends when the link is lost or the wait interrupted.
    QCoro::Task<void> watchLink();
    void announceService(bool lost);

    QCoro::Task<void> finishSignIn(const QString& mfaId, const class Prompter& prompter);
    QCoro::Task<VeltraneTenantAccess> findService(const QString& nameOrId);
    // The next route status event; nothing when the wait was interrupted or the link is lost.
    QCoro::Task<std::optional<UserRouteEventArgs>> nextEvent();
    // Waits until route `id` is up (active) or down (inactive or gone), reading the route anew on
    // each of its events as the window does; `progress` hears each new status.
    QCoro::Task<Outcome> waitForRoute(qint64 id, Goal goal,
                                      std::function<void(UserRouteStatus)> progress);
    // Throws for an interrupted or lost wait.
    void endOfWait();
    QCoro::Task<void> pause(std::chrono::milliseconds delay);

    // The route's line as status, connect and watch print it.
    QString privacyText(const std::optional<VeltraneRoute>& route,
                        const VeltraneNodeList& holonodes) const;
    void print(const QString& text);
    void printError(const QString& text);
    bool progressShown() const;

    Request _request;
    FILE* _out;
    FILE* _err;
    std::deque<UserRouteEventArgs> _events;
    std::optional<QCoro::Task<void>> _earlyLink;
    QProcessEnvironment _childEnvironment = QProcessEnvironment::systemEnvironment();
    bool _waiting = false;
    bool _interrupted = false;
    bool _linkLost = false;
    std::coroutine_handle<> _sleeping;
    bool _wakeQueued = false;
    std::chrono::milliseconds _retryDelay{1000};
};

} // namespace veltrane::cli
