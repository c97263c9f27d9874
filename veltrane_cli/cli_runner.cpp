/*
 * Carries out one parsed command line against the background service and turns the result into
 * printed lines and an exit status. run() hands over to dispatch(), and the commands that need the
 * service open the link, check the service's build, send their requests and print the answers.
 * They report trouble by throwing; run() catches it and describeFailure() picks the status and the
 * sentence. Waiting rests on shared state: link handlers fill _events or set _linkLost,
 * interrupt() sets _interrupted, and wake() then resumes the one sleeping coroutine from the event
 * loop. Events serve as hints to read a route again, while watch() also outlives a lost link by
 * opening new ones.
 */
#include "veltrane_cli/cli_runner.h"

#include "veltrane_cli/cli_terminal.h"
#include "veltrane_client/privacy_route.h"
#include "veltrane_client/route_status.h"
#include "veltrane_client/route_table.h"
#include "veltrane_client/rpc_client.h"
#include "veltrane_config/config.h"
#include "veltrane_i18n/country_names.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"
#include "veltrane_runtime/rpc_desktop.h"
#include "veltrane_shared/exceptions.h"
#include "veltrane_shared/utils.h"

#include <QCoreApplication>
#include <QProcess>
#include <QHash>
#include <QProcessEnvironment>
#include <QSet>
#include <QTimer>
#include <QUrl>

namespace veltrane::cli {

namespace {

using namespace std::chrono_literals;
using OJson = nlohmann::ordered_json;

const Translations& texts() {
    return LocaleSettings::instance().currentTranslations();
}

QString languageNow() {
    return languageCode(LocaleSettings::instance().currentLocale());
}

// A text from the service as one safe line: cut as the window cuts it, control characters
// written as escapes so it cannot forge lines or drive the terminal.
QString safe(const QString& text) {
    return Logger::printable(shownText(text));
}

// nlohmann's dump() throws on text that is not valid UTF-8. toStdString() yields UTF-8, so service
// text meant for JSON goes through here.
std::string utf8(const QString& text) {
    return text.toStdString();
}

OJson textOrNull(const std::optional<QString>& text) {
    return text ? OJson(utf8(*text)) : OJson(nullptr);
}

RPCClient& client() {
    return RPCClient::instance();
}

// The country of the Holonode at `address`, as the window finds it: "unknown" for an address no
// list holds.
QString holonodeCountry(const VeltraneNodeList& holonodes, const QString& address) {
    for (const VeltraneNode& node : holonodes) {
        if (node.address == address) {
            return node.country;
        }
    }
    // watchLink() compares against this same value to notice an address its list lacks, so the two
    // must stay in step.
    return VeltraneNode::emptyNode().country;
}

// Keeps the order of first appearance and drops repeats: nodes in DE, FR, DE give DE, FR.
QStringList countriesOf(const VeltraneNodeList& nodes) {
    QStringList countries;
    for (const VeltraneNode& node : nodes) {
        if (!countries.contains(node.country)) {
            countries << node.country;
        }
    }
    return countries;
}

QString onOffText(bool value) {
    return value ? texts().cli.on : texts().cli.off;
}

// A service without a route in the table reads as inactive, so a service that was not started
// still gets a word.
QString serviceStatusWord(const VeltraneTenantAccess& access, const RouteTable& table) {
    return routeStatusText(statusOrInactive(table.serviceRoute(access.id)));
}

// Texts go in without safe(): the JSON writer escapes control characters below 0x20 itself, and a
// script gets the whole name instead of a shortened one. ordered_json keeps the keys in the order
// they are set here, so moving a line changes the printed order.
OJson serviceJson(const VeltraneTenantAccess& access, const RouteTable& table) {
    const UserRouteStatus status = statusOrInactive(table.serviceRoute(access.id));
    OJson out;
    out["id"] = utf8(access.id);
    out["name"] = utf8(access.nickname);
    out["organisation"] = utf8(access.tenantName);
    out["online"] = access.active;
    out["status"] = std::string(name(status).toStdString());
    out["statusText"] = utf8(routeStatusText(status));
    out["localUri"] = utf8(access.localURI.toString());
    return out;
}

// Either variable is enough, X11 or Wayland. One that is set but empty counts as not set.
bool hasDisplay() {
    const auto env = QProcessEnvironment::systemEnvironment();
    return !env.value(QStringLiteral("DISPLAY")).isEmpty() ||
           !env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

// Only web addresses with a host go to the browser: an address from the service must not start
// a program of its choosing (file:, custom schemes).
bool isWebAddress(const QString& address) {
    // StrictMode refuses a malformed address instead of repairing it. The blanks are trimmed here
    // just as login() trims them for the opener, so the string tested is the string opened. A bare
    // "https:" passes the scheme test but fails for want of a host.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace

// Handlers are tried from top to bottom, so std::exception has to stay behind the named types;
// placed earlier it would catch those derived from it and their own exit statuses would be lost.
// The final handler covers anything thrown that is no std::exception.
std::pair<int, QString> describeFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CliError& e) {
        // The message is passed on as it is, without safe(). Code that throws a CliError must
        // therefore escape service text itself, as checkServiceInfo() and findService() do.
        return {e.status, e.message};
    } catch (const RPCTransportConnectError&) {
        return {kExitServiceNotRunning, texts().error.cannot_connect_to_veltraned_service};
    } catch (const LinkEndedError&) {
        return {kExitServiceNotRunning, texts().cli.link_lost};
    } catch (const VeltraneAPIException& e) {
        // A missing session gets its own status, 4, so a script can tell "sign in first" from a
        // refusal, which ends with 5.
        if (e.error == VeltraneAPIError::ERR_AUTH_REQUIRED) {
            return {kExitNotSignedIn, texts().cli.sign_in_with_veltrane_login};
        }
        return {kExitRefused, safe(e.message)};
    } catch (const VeltraneSDKException& e) {
        return {kExitRefused, safe(e.message)};
    } catch (const VeltraneServiceError& e) {
        return {kExitRefused, safe(e.error)};
    } catch (const GeneralError& e) {
        return {kExitFailure, safe(e.message())};
    } catch (const RecordReadError& e) {
        return {kExitFailure, safe(e.message())};
    } catch (const std::exception& e) {
        return {kExitFailure, safe(QString::fromUtf8(e.what()))};
    } catch (...) {
        return {kExitFailure, QStringLiteral("Unknown failure")};
    }
}

CommandRunner::CommandRunner(Request request, FILE* out, FILE* err, QObject* parent)
    : QObject(parent), _request(std::move(request)), _out(out), _err(err) {}

CommandRunner::~CommandRunner() {
    // The client is shared and its handler holds this runner's pointer. Without the reset, a link
    // lost after this point would call into a destroyed object.
    client().setLinkLostHandler({});
}

// The awaitable behind sleep(). It suspends without exception and leaves the coroutine's handle in
// _sleeping for wake() to resume. There is one slot, so just one coroutine of a runner may sleep
// at a time: a second would overwrite the first handle, and the first would not be resumed.
struct CommandRunner::Wake {
    CommandRunner* runner;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { runner->_sleeping = handle; }
    void await_resume() const noexcept {}
};

CommandRunner::Wake CommandRunner::sleep() {
    return Wake{this};
}

// Resumes the sleeper from the event loop instead of from inside the caller, so a link handler or
// interrupt() returns before any command code runs. Calls made before the timer fires fold into
// one: three events in a row give one resume, and the sleeper finds all three in _events.
void CommandRunner::wake() {
    if (_wakeQueued) {
        return;
    }
    _wakeQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the resume, because the resumed coroutine may run on to its next sleep
        // and need a new wake before this lambda returns.
        _wakeQueued = false;
        // The slot is emptied first for the same reason: the coroutine may store a new handle
        // while resume() is still running. With nobody asleep the wake does nothing, which is why
        // waiting code tests its flags before it sleeps.
        if (const auto sleeping = std::exchange(_sleeping, {})) {
            sleeping.resume();
        }
    });
}

// Takes the interruption only while nextEvent() or pause() is waiting, and the woken coroutine
// then decides what it means. False tells the caller that nothing was waiting and that nothing was
// recorded here.
bool CommandRunner::interrupt() {
    if (!_waiting) {
        return false;
    }
    _interrupted = true;
    wake();
    return true;
}

// Flushed after each line, since output to a pipe is otherwise held in a buffer and a reader of
// watch would see changes late. Writing by length rather than as a C string keeps text after a
// null character.
void CommandRunner::print(const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), _out);
    std::fflush(_out);
}

// Goes to the error stream, so output read as JSON holds no error sentences.
void CommandRunner::printError(const QString& text) {
    const QByteArray bytes = QStringLiteral("veltrane: %1\n").arg(text).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), _err);
    std::fflush(_err);
}

// Progress lines are for a person at a terminal. The test of _out matters because
// stdoutIsTerminal() speaks of the real standard output, while the runner may have been given
// another stream. Where this is true, waitForRoute() has already shown the last status, and the
// commands use that to avoid printing it twice.
bool CommandRunner::progressShown() const {
    return !_request.json && _out == stdout && stdoutIsTerminal();
}

// The point where thrown failures become an exit status. Commands can throw from any depth, and
// their coroutine frames are unwound before the message is printed.
QCoro::Task<int> CommandRunner::run() {
    try {
        co_return co_await dispatch();
    } catch (...) {
        const auto [status, message] = describeFailure(std::current_exception());
        printError(message);
        co_return status;
    }
}

QCoro::Task<int> CommandRunner::dispatch() {
    switch (_request.command) {
    // Help and version are answered without opening the link, so they work while the service is
    // down.
    case Command::Help:
        print(_request.helpTopic.isEmpty() ? programHelp().trimmed()
                                           : commandHelp(_request.helpTopic).trimmed());
        co_return kExitOk;
    case Command::Version:
        print(versionText());
        co_return kExitOk;
    case Command::Status:
        co_return co_await status();
    case Command::Login:
        co_return co_await login();
    case Command::Logout:
        co_return co_await logout();
    case Command::Connect:
        co_return co_await connectRoute();
    case Command::Disconnect:
        co_return co_await disconnect();
    case Command::Services:
        co_return co_await services();
    case Command::ServiceStart:
        co_return co_await serviceStartStop(true);
    case Command::ServiceStop:
        co_return co_await serviceStartStop(false);
    case Command::Countries:
        co_return co_await countries();
    case Command::Watch:
        co_return co_await watch();
    }
    // Reached only by a value outside the enumeration. The switch has no default, which lets the
    // compiler warn when a new command is not handled.
    co_return kExitFailure;
}

// ---- The link -------------------------------------------------------------------------------

void CommandRunner::beginLink() {
    if (!_earlyLink) {
        _earlyLink.emplace(openNewLink());
    }
}

QCoro::Task<void> CommandRunner::openLink() {
    if (_earlyLink) {
        // Moved out and cleared before the wait, so a failed opening leaves no used-up task
        // behind. When watch() tries again, the next call finds nothing here and opens a new link.
        QCoro::Task<void> opening = std::move(*_earlyLink);
        _earlyLink.reset();
        co_await std::move(opening);
        co_return;
    }
    co_await openNewLink();
}

QCoro::Task<void> CommandRunner::openNewLink() {
    // Leftovers of the previous link go first. A _linkLost still set would end the next wait at
    // once, and old events would speak of routes as the former link saw them.
    _linkLost = false;
    _events.clear();
    // The window's pipe workers pause 50 ms after opening a pipe and 10 ms after each read of at
    // most 1 KiB; a command that lives for a few requests does without the pauses and reads
    // what has come, up to 64 KiB at a time.
    RPCTransportOptions options;
    options.pauses = PipePauses{0ms, 0ms, 64 * 1024};
    auto transport = std::make_shared<RPCTransportWindows>(options);
    // Set before start(), so that a loss during the opening is noted too.
    client().setLinkLostHandler([this] {
        _linkLost = true;
        wake();
    });
    co_await client().start(transport);
    client().addRouteStatusHandler([this](const UserRouteEventArgs& args) {
        _events.push_back(args);
        wake();
    });
}

QCoro::Task<void> CommandRunner::checkService() {
    checkServiceInfo(co_await client().getServiceInfo());
}

// Split from checkService() so that status() can apply the same rules to an answer it has asked
// for along with others. The builds must match exactly, and both refusals here end with status 3,
// like a service that cannot be reached.
void CommandRunner::checkServiceInfo(const ServiceInfo& info) {
    if (info.ciCommitSHA != Config::CI_COMMIT_SHA) {
        throw CliError(kExitServiceNotRunning,
                       texts().cli.build_mismatch_service_ours(
                           {.service = safe(info.ciCommitSHA), .ours = Config::CI_COMMIT_SHA}));
    }
    if (info.preBootError) {
        throw CliError(kExitServiceNotRunning, safe(*info.preBootError));
    }
}

// Turns "no session" into an empty answer, for commands that work signed out as well. Other
// refusals are thrown on unchanged.
QCoro::Task<std::optional<VeltraneUser>> CommandRunner::currentUser() {
    try {
        co_return co_await client().getCurrentUser();
    } catch (const VeltraneAPIException& e) {
        if (e.error != VeltraneAPIError::ERR_AUTH_REQUIRED) {
            throw;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<VeltraneUser> CommandRunner::requireUser() {
    const auto user = co_await currentUser();
    if (!user) {
        throw CliError(kExitNotSignedIn, texts().cli.sign_in_with_veltrane_login);
    }
    co_return *user;
}

// Gives the oldest event, or nothing when the wait was interrupted or the link was lost;
// endOfWait() turns that nothing into the right error. An interruption or a loss wins over events
// still in the queue, which are then left unread.
QCoro::Task<std::optional<UserRouteEventArgs>> CommandRunner::nextEvent() {
    _waiting = true;
    // A loop, because a wake says only that something happened. One queued for an event that has
    // been taken meanwhile resumes this with an empty queue, and it must sleep again.
    while (_events.empty() && !_interrupted && !_linkLost) {
        co_await sleep();
    }
    _waiting = false;
    if (_interrupted || _linkLost) {
        co_return std::nullopt;
    }
    UserRouteEventArgs event = _events.front();
    _events.pop_front();
    co_return event;
}

// Throws on every path, and waitForRoute() relies on that when it uses the event right after the
// call. An interruption is reported before a lost link if both occurred.
void CommandRunner::endOfWait() {
    if (_interrupted) {
        throw CliError(kExitInterrupted, texts().cli.stopped_waiting);
    }
    throw CliError(kExitServiceNotRunning, texts().cli.link_lost);
}

// Sleeps once and does not check why it was woken, so the delay is the longest wait, not an exact
// one: an event, a lost link or an interruption ends it early. Callers test _interrupted
// afterwards.
QCoro::Task<void> CommandRunner::pause(std::chrono::milliseconds delay) {
    _waiting = true;
    // Lives in the coroutine's frame, so it keeps running while the coroutine is suspended and is
    // destroyed on return. A pause that ended early leaves no timeout to come later.
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [this] { wake(); });
    timer.start(delay);
    co_await sleep();
    _waiting = false;
}

QCoro::Task<CommandRunner::Outcome>
CommandRunner::waitForRoute(qint64 id, Goal goal, std::function<void(UserRouteStatus)> progress) {
    // Empty at first, so the first status is reported whatever it is. After that, progress hears
    // only of changes.
    std::optional<UserRouteStatus> shown;
    for (;;) {
        // The route as it is now: the events only say when to look again.
        const std::optional<VeltraneRoute> route = co_await client().getRoute(id);
        const UserRouteStatus status = statusOrInactive(route);
        if (status != shown) {
            shown = status;
            if (progress) {
                progress(status);
            }
        }
        if (goal == Goal::Up) {
            if (status == UserRouteStatus::ROUTE_ACTIVE) {
                co_return Outcome::Reached;
            }
            if (status == UserRouteStatus::ROUTE_INACTIVE) {
                co_return Outcome::Failed;
            }
        } else if (status == UserRouteStatus::ROUTE_INACTIVE) {
            co_return Outcome::Reached;
        }
        bool seen = false;
        while (!seen) {
            const auto event = co_await nextEvent();
            if (!event) {
                endOfWait();
            }
            // Events of other routes are taken from the queue and dropped. That costs a later wait
            // for such a route nothing, since it begins by reading the route's present status.
            seen = event->routeId == id;
        }
        // Further events of the route already here are answered by the same read.
        std::erase_if(_events, [id](const UserRouteEventArgs& e) { return e.routeId == id; });
    }
}

QString CommandRunner::privacyText(const std::optional<VeltraneRoute>& route,
                                   const VeltraneNodeList& holonodes) const {
    QString line = routeStatusLine(statusOrInactive(route));
    if (route && route->pr) {
        line += QStringLiteral(" - %1 (%2)").arg(safe(*route->pr),
                                                 safe(holonodeCountry(holonodes, *route->pr)));
    }
    return line;
}

// ---- status ---------------------------------------------------------------------------------

namespace {
// A request's answer or its failure, awaited without throwing: requests sent together are all
// awaited, whichever of them fails.
template <typename T> struct Settled {
    std::optional<T> value;
    std::exception_ptr failure;

    // The answer; the failure is thrown.
    T take() {
        // A stored failure wins over a value. The answer is moved out, so take it once.
        if (failure) {
            std::rethrow_exception(failure);
        }
        return std::move(*value);
    }
    // The answer, or nothing when the platform refused it for want of a session.
    std::optional<T> unlessSignedOut() {
        try {
            return take();
        } catch (const VeltraneAPIException& e) {
            if (e.error != VeltraneAPIError::ERR_AUTH_REQUIRED) {
                throw;
            }
        }
        return std::nullopt;
    }
};

// The request is taken by value and so lives in this coroutine's frame until it is done. Its
// exception is stored instead of thrown, which lets the caller await the remaining requests first.
template <typename T> QCoro::Task<Settled<T>> settle(QCoro::Task<T> request) {
    Settled<T> out;
    try {
        out.value = co_await std::move(request);
    } catch (...) {
        out.failure = std::current_exception();
    }
    co_return out;
}
} // namespace

QCoro::Task<int> CommandRunner::status() {
    co_await openLink();
    // Every request goes out at once, the Holonode list too (for the exit country's name): a
    // status bar runs this every few seconds, and one round trip costs less than three. The
    // service's build is still checked before any answer is used.
    auto infoAsked = settle(client().getServiceInfo());
    // QCoro tasks start when they are created, so these requests are all under way before the
    // first co_await below.
    auto userAsked = settle(client().getCurrentUser());
    auto routesAsked = settle(client().getAllRoutes());
    auto accessesAsked = settle(client().getUserInvisibleServices());
    auto holoAsked = settle(client().getListHolo());
    // All five are awaited before any take() can throw. Without settle(), a failure of the first
    // would leave this function while the others were still running.
    auto info = co_await std::move(infoAsked);
    auto user = co_await std::move(userAsked);
    auto routes = co_await std::move(routesAsked);
    auto accessesAnswer = co_await std::move(accessesAsked);
    auto holoAnswer = co_await std::move(holoAsked);
    // The order of the take() calls decides which failure is reported: with a wrong build and no
    // session, the command ends with the build's status 3.
    checkServiceInfo(info.take());

    const std::optional<VeltraneUser> signedIn = user.unlessSignedOut();
    const RouteTable table(routes.take());
    const std::optional<VeltraneRoute> privacy = table.privacyRoute();
    VeltraneNodeList holonodes;
    QList<VeltraneTenantAccess> accesses;
    // Signed out, the answers about services and Holonodes are left unread, so their failures do
    // not matter and status still succeeds. Signed in, a failed service list ends the command,
    // while a Holonode list refused for want of a session only costs the exit country's name.
    if (signedIn) {
        accesses = accessesAnswer.take();
        holonodes = holoAnswer.unlessSignedOut().value_or(VeltraneNodeList());
    }
    const ConnectionSwitches switches = ConnectionSwitches::stored();
    const UserRouteStatus routeStatus = statusOrInactive(privacy);
    const std::optional<QString> exitCountry =
        privacy && privacy->pr ? std::optional(holonodeCountry(holonodes, *privacy->pr))
                               : std::nullopt;

    // One object on one line. Signed out, "user" is null and "services" an empty array, and the
    // exit status is still 0, so a script has to look at "signedIn".
    if (_request.json) {
        OJson out;
        out["signedIn"] = signedIn.has_value();
        if (signedIn) {
            out["user"] = {{"name", utf8(signedIn->name)},
                           {"email", utf8(signedIn->email)},
                           {"plan", utf8(signedIn->getPlanDisplayName())}};
        } else {
            out["user"] = nullptr;
        }
        OJson route;
        route["id"] = privacy ? OJson(privacy->id) : OJson(nullptr);
        route["status"] = utf8(name(routeStatus));
        route["statusText"] = utf8(routeStatusText(routeStatus));
        route["publicIp"] = textOrNull(privacy ? privacy->pr : std::nullopt);
        route["exitCountry"] = textOrNull(exitCountry);
        out["privacyRoute"] = route;
        out["killSwitch"] = switches.killSwitch;
        out["autoReconnect"] = switches.autoReconnect;
        OJson list = OJson::array();
        for (const VeltraneTenantAccess& access : accesses) {
            list.push_back(serviceJson(access, table));
        }
        out["services"] = list;
        print(QString::fromStdString(out.dump()));
        co_return kExitOk;
    }

    if (signedIn) {
        print(texts().cli.signed_in_as_name_email({.name = safe(signedIn->name),
                                                   .email = safe(signedIn->email)}));
        print(texts().app.plan_plan({.plan = safe(signedIn->getPlanDisplayName())}));
    } else {
        print(texts().cli.not_signed_in);
    }
    print(routeStatusLine(routeStatus));
    if (privacy && privacy->pr) {
        print(texts().invisible_access.your_public_ip_is_publicvisibleip(
            {.publicVisibleIp = safe(*privacy->pr)}));
        // The country is set under the same condition as this block, so it can be read without a
        // check.
        print(QStringLiteral("%1 %2 (%3)").arg(texts().invisible_access.country, safe(*exitCountry),
                                              countryName(*exitCountry, languageNow())));
    }
    print(QStringLiteral("%1: %2").arg(
        texts().invisible_access.auto_retry_on_connection_lost_preserve_connectivity,
        onOffText(switches.autoReconnect)));
    print(QStringLiteral("%1: %2").arg(texts().invisible_access.kill_switch_mode_preserve_anonymity,
                                       onOffText(switches.killSwitch)));
    if (signedIn) {
        if (accesses.isEmpty()) {
            print(texts().cli.no_services);
        } else {
            print(texts().cli.services);
        }
        for (const VeltraneTenantAccess& access : accesses) {
            // The four texts are passed in a single arg() call, which fills the places in one
            // pass. With chained calls, a service named "%2" would have its own name replaced by
            // the next value.
            print(QStringLiteral("  %1 (%2, %3): %4")
                      .arg(safe(access.nickname), safe(access.tenantName),
                           access.active ? texts().invisible_services.online
                                         : texts().invisible_services.offline,
                           serviceStatusWord(access, table)));
        }
    }
    co_return kExitOk;
}

// ---- login, logout --------------------------------------------------------------------------

QCoro::Task<int> CommandRunner::login() {
    // Used for the password and for the second-factor code. The e-mail address below is asked
    // through a prompter of its own, made with false whatever --password-stdin says.
    const Prompter prompter(_request.passwordStdin);
    QString email = _request.email;
    // Settled before the link is awaited, so a missing address ends the command before any sign-in
    // request goes out.
    if (email.isEmpty()) {
        const auto typed = Prompter(false).ask(texts().landing_page.your_email + QStringLiteral(": "),
                                               false);
        if (!typed) {
            throw CliError(kExitUsage, QStringLiteral("login needs an e-mail address."));
        }
        email = typed->trimmed();
    }
    co_await openLink();
    co_await checkService();

    if (_request.sso) {
        const SSOSession session = co_await client().userSSOLogin(email);
        print(texts().cli.open_the_address_to_sign_in_address({.address = safe(session.redirectUri)}));
        // The address has been printed already, so without a display, or if the opener fails, it
        // can still be opened by hand. It is handed over as one argument with no shell in between,
        // and the opener runs detached with _childEnvironment as its environment.
        if (hasDisplay() && isWebAddress(session.redirectUri)) {
            QProcess opener;
            opener.setProgram(QStringLiteral("xdg-open"));
            opener.setArguments({session.redirectUri.trimmed()});
            opener.setProcessEnvironment(_childEnvironment);
            opener.startDetached();
        }
        print(texts().cli.waiting_for_the_sign_in);
        for (;;) {
            const SSOGetTokenResponse answer = co_await client().userSSOGetToken(session.ssoSessionId);
            // No sign-in response yet means the browser part is not finished, so the service is
            // asked again after up to two seconds. The loop sets no time limit of its own: it ends
            // with an answer, an interruption (status 130) or a thrown failure.
            if (!answer.signinResponse) {
                co_await pause(2s);
                if (_interrupted) {
                    endOfWait();
                }
                continue;
            }
            if (!answer.signinResponse->isSignedIn()) {
                co_await finishSignIn(answer.signinResponse->mfaId.value_or(QString()), prompter);
            }
            break;
        }
    } else {
        std::optional<QString> password =
            prompter.ask(texts().landing_page.password + QStringLiteral(": "), true);
        if (!password) {
            // The sentence depends on why there is none. Without --password-stdin and without a
            // terminal nobody could be asked, and the text says so; otherwise the password was
            // simply not given. Both end with status 2.
            throw CliError(kExitUsage, _request.passwordStdin || Prompter::hasTerminal()
                                           ? texts().cli.no_password
                                           : texts().cli.no_terminal_for_password);
        }
        // The address without surrounding blanks; the password exactly as typed.
        const PlatformSigninResponse response = co_await client().userSignin(email, *password);
        password->fill(QLatin1Char(' '));
        password.reset();
        if (!response.isSignedIn()) {
            co_await finishSignIn(response.mfaId.value_or(QString()), prompter);
        }
    }
    // Asked on both paths once the sign-in is complete, so the line shows the account the session
    // belongs to and not the address that was typed.
    const VeltraneUser user = co_await client().getCurrentUser();
    print(texts().cli.signed_in_as_name_email({.name = safe(user.name), .email = safe(user.email)}));
    co_return kExitOk;
}

// Both parameters are references, so what they refer to must last until the coroutine ends.
// login() keeps the prompter in its own frame and awaits the call within the expression that
// creates the id, which keeps that temporary alive as well.
QCoro::Task<void> CommandRunner::finishSignIn(const QString& mfaId, const Prompter& prompter) {
    // A person at a terminal may mistype the code; a script gets one try.
    const int tries = _request.passwordStdin ? 1 : 3;
    // Left only by co_return or a throw. With three tries, a wrong code on the first and second
    // prints the message and asks again, and the third throws with status 5. Errors other than an
    // invalid code are not tried again.
    for (int attempt = 1;; ++attempt) {
        const auto code = prompter.ask(
            texts().landing_page.mfa.enter_6digit_code + QStringLiteral(": "), false);
        if (!code) {
            throw CliError(kExitUsage,
                           texts().landing_page.mfa.please_enter_the_code_generated_by_your_authenticator_a);
        }
        try {
            co_await client().userResponseMFA(mfaId, code->trimmed());
            co_return;
        } catch (const VeltraneAPIException& e) {
            if (e.error != VeltraneAPIError::ERR_MFA_INVALID) {
                throw;
            }
            if (attempt >= tries) {
                throw CliError(kExitRefused,
                               texts().landing_page.mfa.invalid_code_please_try_again);
            }
            printError(texts().landing_page.mfa.invalid_code_please_try_again);
        }
    }
}

// The order matters: stopAllRoutes() throws when it fails, and the sign-out after it is then not
// reached.
QCoro::Task<int> CommandRunner::logout() {
    co_await openLink();
    co_await checkService();
    // As the window's sign-out: every route goes down first; a stop that fails keeps the
    // session.
    co_await client().stopAllRoutes();
    co_await client().userSignout();
    print(texts().landing_page.signed_out);
    co_return kExitOk;
}

// ---- connect, disconnect --------------------------------------------------------------------

QCoro::Task<int> CommandRunner::connectRoute() {
    co_await openLink();
    co_await checkService();
    co_await requireUser();

    auto routesAsked = client().getAllRoutes();
    // The countries offered are the Holonodes' countries, as the window's target country choice.
    std::optional<QCoro::Task<VeltraneNodeList>> holoAsked;
    // The list is needed here only to check a country that was asked for, so the request is
    // skipped otherwise. When it is sent, it runs alongside the route request.
    if (!_request.country.isEmpty()) {
        holoAsked.emplace(client().getListHolo());
    }
    const RouteTable table(co_await std::move(routesAsked));
    VeltraneNodeList holonodes;
    if (holoAsked) {
        holonodes = co_await std::move(*holoAsked);
    }

    // Holds the spelling used by the Holonode list, since the comparison ignores case. It stays
    // empty when no country was asked for, and the code below reads empty as "no wish".
    QString country;
    if (!_request.country.isEmpty()) {
        for (const QString& offered : countriesOf(holonodes)) {
            if (offered.compare(_request.country, Qt::CaseInsensitive) == 0) {
                country = offered;
            }
        }
        if (country.isEmpty()) {
            throw CliError(kExitUsage,
                           texts().cli.no_exit_country_country({.country = _request.country}));
        }
    }

    const ConnectionSwitches stored = ConnectionSwitches::stored();
    ConnectionSwitches wanted = stored;
    // Auto-reconnect is applied before the kill switch, which depends on it. Asking for both on
    // therefore works even if both are stored as off, while the kill switch alone is refused
    // there. A false answer matters only when the switch was to be turned on.
    if (_request.autoReconnect) {
        wanted.setAutoReconnect(*_request.autoReconnect);
    }
    if (_request.killSwitch && !wanted.setKillSwitch(*_request.killSwitch) && *_request.killSwitch) {
        throw CliError(kExitRefused,
                       texts().invisible_access.kill_switch_requires_auto_reconnect_to_be_enabled);
    }

    const auto showProgress = [this](UserRouteStatus status) {
        if (progressShown()) {
            print(routeStatusLine(status));
        }
    };
    // A coroutine lambda: what it captures lives in the lambda object, not in the coroutine.
    // Keeping it in a named variable of connectRoute() makes the object outlast the calls awaited
    // below.
    const auto finish = [this](qint64 id, Outcome outcome) -> QCoro::Task<int> {
        if (outcome == Outcome::Failed) {
            throw CliError(kExitRouteFailed, texts().cli.route_failed);
        }
        // Read again after the wait, since waitForRoute() returns only an outcome and the lines
        // below need the route itself. The Holonode list is fetched only when there is an address
        // to look up.
        const std::optional<VeltraneRoute> route = co_await client().getRoute(id);
        VeltraneNodeList holos;
        if (route && route->pr) {
            holos = co_await client().getListHolo();
        }
        if (!progressShown()) {
            print(routeStatusLine(statusOrInactive(route)));
        }
        if (route && route->pr) {
            const QString exit = holonodeCountry(holos, *route->pr);
            print(texts().invisible_access.your_public_ip_is_publicvisibleip(
                {.publicVisibleIp = safe(*route->pr)}));
            print(QStringLiteral("%1 %2 (%3)").arg(texts().invisible_access.country, safe(exit),
                                                  countryName(exit, languageNow())));
        }
        co_return kExitOk;
    };

    std::optional<VeltraneRoute> privacy = table.privacyRoute();
    UserRouteStatus current = statusOrInactive(privacy);
    if (current != UserRouteStatus::ROUTE_INACTIVE) {
        // A route that runs keeps its settings: asking for others is refused as the window
        // refuses them ("Please firstly disconnect").
        const bool otherCountry =
            !country.isEmpty() && privacy->pr &&
            holonodeCountry(holonodes, *privacy->pr).compare(country, Qt::CaseInsensitive) != 0;
        if (wanted != stored || otherCountry) {
            throw CliError(kExitRefused, texts().error.please_firstly_disconnect);
        }
        // A route on its way down cannot be reused. With waiting allowed, the command lets it
        // finish and then goes on to start a new one; with --no-wait it is refused, because a
        // start would need that wait.
        if (current == UserRouteStatus::PENDING_STOP) {
            if (!_request.wait) {
                throw CliError(kExitRefused, texts().error.please_firstly_disconnect);
            }
            co_await waitForRoute(privacy->id, Goal::Down, showProgress);
            current = UserRouteStatus::ROUTE_INACTIVE;
        } else if (!_request.wait) {
            print(routeStatusLine(current));
            co_return kExitOk;
        } else {
            // For a route that is already up, this returns after its first read, so connecting
            // twice succeeds without a second start.
            const Outcome outcome = co_await waitForRoute(privacy->id, Goal::Up, showProgress);
            co_return co_await finish(privacy->id, outcome);
        }
    }

    const VeltraneRouteConstraint constraint =
        country.isEmpty() ? VeltraneRouteConstraint() : targetCountryConstraint(country);
    if (constraint.hasDuplicatedNodes()) {
        throw CliError(kExitRefused, texts().error.error_you_have_duplicated_nodes);
    }
    // Stored only after the checks above, so a command they refuse leaves the saved switches as
    // they were.
    if (wanted != stored) {
        wanted.store();
    }
    // Sent before the start, so the service has the switches when it builds the route. They go out
    // even if this command changed nothing.
    co_await client().setConnectionSettings(wanted.settings());
    const RouteStartResponse started = co_await client().startPrivacyRoute(constraint);
    logger().debug(QStringLiteral("routeInfo = {routeId: %1}").arg(started.routeId));
    if (!_request.wait) {
        print(routeStatusLine(UserRouteStatus::PENDING_START));
        co_return kExitOk;
    }
    const Outcome outcome = co_await waitForRoute(started.routeId, Goal::Up, showProgress);
    co_return co_await finish(started.routeId, outcome);
}

QCoro::Task<int> CommandRunner::disconnect() {
    co_await openLink();
    co_await checkService();
    // Taken before the stop, because it is the list of routes to wait for; one taken afterwards
    // could already lack some of them.
    const RouteTable before(co_await client().getAllRoutes());
    // As the window's Disconnect: every route the service lists goes, tunnels included.
    co_await client().stopAllRoutes();
    if (!_request.wait) {
        // The service is not asked again here. "Stopping" is printed only if a privacy route was
        // running before; with tunnels alone, the line says inactive.
        print(routeStatusLine(statusOrInactive(before.privacyRoute()) ==
                                      UserRouteStatus::ROUTE_INACTIVE
                                  ? UserRouteStatus::ROUTE_INACTIVE
                                  : UserRouteStatus::PENDING_STOP));
        co_return kExitOk;
    }
    const auto privacy = before.privacyRoute();
    for (const VeltraneRoute& route : before.routes()) {
        // Routes that were down already need no wait.
        if (route.status == UserRouteStatus::ROUTE_INACTIVE) {
            continue;
        }
        const bool isPrivacy = privacy && privacy->id == route.id;
        // One wait after another is enough although the routes go down together: a route that
        // ended during an earlier wait is found inactive at the first read.
        co_await waitForRoute(route.id, Goal::Down, [this, isPrivacy](UserRouteStatus status) {
            // Only the privacy route reports progress. Its inactive status is held back because
            // the line after the loop prints it, once, whether or not there was such a route.
            if (isPrivacy && progressShown() && status != UserRouteStatus::ROUTE_INACTIVE) {
                print(routeStatusLine(status));
            }
        });
    }
    print(routeStatusLine(UserRouteStatus::ROUTE_INACTIVE));
    co_return kExitOk;
}

// ---- services, countries --------------------------------------------------------------------

QCoro::Task<int> CommandRunner::services() {
    co_await openLink();
    co_await checkService();
    auto accessesAsked = client().getUserInvisibleServices();
    auto routesAsked = client().getAllRoutes();
    const QList<VeltraneTenantAccess> accesses = co_await std::move(accessesAsked);
    const RouteTable table(co_await std::move(routesAsked));
    // An empty list prints as [], with no sentence in its place, so the output can be parsed in
    // either case.
    if (_request.json) {
        OJson list = OJson::array();
        for (const VeltraneTenantAccess& access : accesses) {
            list.push_back(serviceJson(access, table));
        }
        print(QString::fromStdString(list.dump()));
        co_return kExitOk;
    }
    if (accesses.isEmpty()) {
        print(texts().cli.no_services);
    }
    for (const VeltraneTenantAccess& access : accesses) {
        // The id comes first because the start and stop commands accept it, and it settles which
        // service is meant when two share a name.
        print(QStringLiteral("%1  %2 (%3, %4): %5  %6")
                  .arg(safe(access.id), safe(access.nickname), safe(access.tenantName),
                       access.active ? texts().invisible_services.online
                                     : texts().invisible_services.offline,
                       serviceStatusWord(access, table), safe(access.localURI.toString())));
    }
    co_return kExitOk;
}

// An exact id is looked for among all services before any name, so a service that is named like
// another's id cannot stand in for it.
QCoro::Task<VeltraneTenantAccess> CommandRunner::findService(const QString& nameOrId) {
    const QList<VeltraneTenantAccess> accesses = co_await client().getUserInvisibleServices();
    for (const VeltraneTenantAccess& access : accesses) {
        if (access.id == nameOrId) {
            co_return access;
        }
    }
    QList<VeltraneTenantAccess> named;
    for (const VeltraneTenantAccess& access : accesses) {
        // Names match without regard to case or to blanks around the stored name. Given "Wiki" and
        // "wiki ", asking for WIKI finds both, and the command ends with status 2 instead of
        // choosing one.
        if (access.nickname.trimmed().compare(nameOrId, Qt::CaseInsensitive) == 0) {
            named << access;
        }
    }
    if (named.size() > 1) {
        throw CliError(kExitUsage, texts().cli.several_services_named_name({.name = safe(nameOrId)}));
    }
    if (named.isEmpty()) {
        throw CliError(kExitUsage, texts().cli.no_service_named_name({.name = safe(nameOrId)}));
    }
    co_return named.first();
}

QCoro::Task<int> CommandRunner::serviceStartStop(bool start) {
    co_await openLink();
    co_await checkService();
    const VeltraneTenantAccess access = co_await findService(_request.service);
    const RouteTable table(co_await client().getAllRoutes());
    const std::optional<VeltraneRoute> route = table.serviceRoute(access.id);
    UserRouteStatus status = statusOrInactive(route);
    const QString label = safe(access.nickname);
    const auto showProgress = [this, label](UserRouteStatus s) {
        if (progressShown()) {
            print(QStringLiteral("%1: %2").arg(label, routeStatusText(s)));
        }
    };
    // With progress on display, the closing line is left to showProgress. With --no-wait no wait
    // takes place, so the line is printed here even at a terminal.
    const auto done = [this, label](UserRouteStatus s) {
        if (!progressShown() || !_request.wait) {
            print(QStringLiteral("%1: %2").arg(label, routeStatusText(s)));
        }
    };

    if (!start) {
        // A missing route reads as inactive and returns here, so the code after this check can use
        // the route's id.
        if (status == UserRouteStatus::ROUTE_INACTIVE) {
            done(status);
            co_return kExitOk;
        }
        // Only this service's route, as the window's card does.
        co_await client().stopRoute(route->id);
        if (!_request.wait) {
            done(UserRouteStatus::PENDING_STOP);
            co_return kExitOk;
        }
        co_await waitForRoute(route->id, Goal::Down, showProgress);
        done(UserRouteStatus::ROUTE_INACTIVE);
        co_return kExitOk;
    }

    // The -1 is not sent to the service: with no route the status is inactive, and the start below
    // replaces the id before anything waits on it.
    qint64 id = route ? route->id : -1;
    // A route still going down is waited for and then treated as inactive, so the next step starts
    // a new one.
    if (status == UserRouteStatus::PENDING_STOP && _request.wait) {
        co_await waitForRoute(id, Goal::Down, showProgress);
        status = UserRouteStatus::ROUTE_INACTIVE;
    }
    if (status == UserRouteStatus::ROUTE_INACTIVE) {
        id = (co_await client().startTunnelRoute(access)).routeId;
        status = UserRouteStatus::PENDING_START;
    }
    if (!_request.wait) {
        done(status);
        co_return kExitOk;
    }
    // Also taken when the route was running before the command. If it is up, the first read
    // returns at once and no second tunnel is started.
    if (co_await waitForRoute(id, Goal::Up, showProgress) == Outcome::Failed) {
        throw CliError(kExitRouteFailed, texts().cli.route_failed);
    }
    done(UserRouteStatus::ROUTE_ACTIVE);
    if (!access.localURI.toString().isEmpty()) {
        print(texts().invisible_services.local_uri_uri({.uri = safe(access.localURI.toString())}));
    }
    co_return kExitOk;
}

QCoro::Task<int> CommandRunner::countries() {
    co_await openLink();
    co_await checkService();
    const QStringList codes = countriesOf(co_await client().getListHolo());
    const QString language = languageNow();
    if (_request.json) {
        OJson list = OJson::array();
        for (const QString& code : codes) {
            // nlohmann reads an inner list of pairs with text keys as an object, so each entry
            // becomes an object with "code" and "name".
            list.push_back({{"code", utf8(code)}, {"name", utf8(countryName(code, language))}});
        }
        print(QString::fromStdString(list.dump()));
        co_return kExitOk;
    }
    for (const QString& code : codes) {
        print(QStringLiteral("%1  %2").arg(safe(code), countryName(code, language)));
    }
    co_return kExitOk;
}

// ---- watch ----------------------------------------------------------------------------------

void CommandRunner::announceService(bool lost) {
    const QString text = lost ? texts().cli.link_lost_waiting : texts().cli.service_back;
    if (_request.json) {
        print(QString::fromStdString(
            OJson{{"type", "service"}, {"state", lost ? "lost" : "back"}, {"text", utf8(text)}}
                .dump()));
    } else {
        print(text);
    }
}

QCoro::Task<int> CommandRunner::watch() {
    // Whether a loss was announced and the service's return is still to be told.
    bool away = false;
    for (;;) {
        bool up = false;
        // Only an unreachable service or a lost link is tried again. Anything else, such as a
        // build that does not match, leaves the loop and ends the command through run(). The
        // handlers are empty because C++ does not allow co_await inside one; the pause follows
        // after them.
        try {
            co_await openLink();
            co_await checkService();
            up = true;
        } catch (const RPCTransportConnectError&) {
        } catch (const LinkEndedError&) {
        }
        if (up) {
            // The return is announced only after the service has passed its check, so a failed
            // attempt does not print "back".
            if (away) {
                away = false;
                announceService(false);
            }
            try {
                co_await watchLink();
            } catch (const LinkEndedError&) {
            }
        }
        if (_interrupted) {
            co_return kExitOk;
        }
        // One line for each outage: if the service is away for three attempts, "lost" is printed
        // once and "back" once. A service that is missing from the start is announced as lost as
        // well.
        if (!away) {
            away = true;
            announceService(true);
        }
        co_await pause(_retryDelay);
        if (_interrupted) {
            co_return kExitOk;
        }
    }
}

QCoro::Task<void> CommandRunner::watchLink() {
    // Watching works without a session too. The Holonode list is then not requested, and countries
    // read as unknown.
    const std::optional<VeltraneUser> user = co_await currentUser();
    RouteTable table(co_await client().getAllRoutes());
    VeltraneNodeList holonodes;
    if (user) {
        holonodes = co_await client().getListHolo();
    }
    // Addresses for which the Holonode list was read again, once each.
    QSet<QString> lookedUp;

    // Captures by reference, so a Holonode list read again further down is used for the next line.
    // In text form, a route that is neither the privacy route nor tied to a service prints
    // nothing.
    const auto show = [&](const std::optional<VeltraneRoute>& route, bool privacy) {
        const UserRouteStatus status = statusOrInactive(route);
        if (!_request.json) {
            if (privacy) {
                print(privacyText(route, holonodes));
            } else if (route && route->service) {
                print(QStringLiteral("%1: %2").arg(safe(route->service->nickname),
                                                   routeStatusText(status)));
            }
            return;
        }
        OJson line;
        line["type"] = "route";
        line["routeId"] = route ? OJson(route->id) : OJson(nullptr);
        line["kind"] = privacy ? "privacy" : "service";
        if (!privacy && route && route->service) {
            line["service"] = {{"id", utf8(route->service->id)},
                               {"name", utf8(route->service->nickname)}};
        } else {
            line["service"] = nullptr;
        }
        line["status"] = utf8(name(status));
        line["text"] = utf8(routeStatusText(status));
        // The two exit fields are filled only for the privacy route. Service lines carry them as
        // null, so each route line has the same keys.
        const bool hasExit = privacy && route && route->pr;
        line["publicIp"] = hasExit ? OJson(utf8(*route->pr)) : OJson(nullptr);
        line["exitCountry"] =
            hasExit ? OJson(utf8(holonodeCountry(holonodes, *route->pr))) : OJson(nullptr);
        print(QString::fromStdString(line.dump()));
    };

    // The privacy route as it is now, for a status bar that starts with this line.
    show(table.privacyRoute(), true);
    // The last known status of each route, filled with the present ones so that only later changes
    // print. If a route is active now and an event leads to a read that says active again, no line
    // appears.
    QHash<qint64, UserRouteStatus> printed;
    for (const VeltraneRoute& route : table.routes()) {
        printed.insert(route.id, route.status);
    }

    for (;;) {
        const auto event = co_await nextEvent();
        if (!event) {
            co_return; // interrupted, or the link is gone
        }
        const qint64 id = event->routeId;
        // Events of this route already here are answered by the one read below.
        std::erase_if(_events, [id](const UserRouteEventArgs& e) { return e.routeId == id; });
        const std::optional<VeltraneRoute> route = co_await client().getRoute(id);
        // The table follows every read, so the check below for a remaining privacy route sees the
        // present state and not the one from the start.
        if (route) {
            table.store(id, *route);
        } else {
            table.remove(id);
        }
        const UserRouteStatus status = statusOrInactive(route);
        const auto last = printed.constFind(id);
        if (last != printed.constEnd() && *last == status) {
            continue;
        }
        printed.insert(id, status);
        if (!route) {
            // Gone: for a status bar, the privacy route is now none, unless another one runs.
            if (!table.privacyRoute()) {
                show(std::nullopt, true);
            }
            continue;
        }
        // The list was read when the link opened and may lack a newer Holonode, so an unknown
        // address has it read once more. The address is noted before the request; one that stays
        // unknown does not cause a new request with each change.
        if (user && route->pr && !lookedUp.contains(*route->pr) &&
            holonodeCountry(holonodes, *route->pr) == VeltraneNode::emptyNode().country) {
            lookedUp.insert(*route->pr);
            holonodes = co_await client().getListHolo();
        }
        if (route->pr || route->service) {
            show(route, route->pr.has_value());
        }
    }
}

} // namespace veltrane::cli
