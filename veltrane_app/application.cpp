#include "veltrane_app/application.h"

#include "veltrane_app/components/alert_center.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/auth_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/providers/invisible_access_provider.h"
#include "veltrane_app/providers/invisible_service_provider.h"
#include "veltrane_app/screens/main_page/invisible_access/invisible_access_screen.h"
#include "veltrane_client/async.h"
#include "veltrane_client/rpc_client.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"
#include "veltrane_runtime/rpc_desktop.h"
#include "veltrane_shared/service_errors.h"

#include <qcoro/qcorotimer.h>

namespace veltrane {

VeltraneApplication& VeltraneApplication::instance() {
    static VeltraneApplication* app = new VeltraneApplication();
    return *app;
}

VeltraneApplication::VeltraneApplication()
    : _transportFactory([] { return getRPCTransportCurrentPlatform(); }) {
    RPCClient::instance().setLinkLostHandler(
        [this] { runDetached(setAppCrash(), QStringLiteral("Crash handling")); });
    RPCClient::instance().setSessionRefusedHandler(
        [this](const QString& procedure) { sessionEnded(procedure); });
}

void VeltraneApplication::sessionEnded(const QString& procedure) {
    // Before the boot has a user, after a sign-out and during a sign-in this refusal is the
    // ordinary answer; only a window that shows someone signed in has lost a session.
    if (AuthProvider::instance().status() != AuthProvider::loggedIn) {
        return;
    }
    logger().info(QStringLiteral("The service refused %1 for want of a session: it ended the "
                                 "session, back to the sign-in screen")
                      .arg(procedure));
    if (_context && _context->closeAllDialogs) {
        _context->closeAllDialogs();
    }
    InvisibleAccessProvider::instance().clearInvisibleAccess();
    AuthProvider::instance().endSession();
    AppRouterProvider::instance().navigateTo(AppRouterProvider::signin, true);
}

LocalizedText VeltraneApplication::connectError() {
    return LocalizedText::joined({
        LocalizedText::fromKey(QStringLiteral("error.cannot_connect_to_veltraned_service")),
        LocalizedText::verbatim(QString()),
#ifdef Q_OS_WIN
        LocalizedText::fromKey(
            QStringLiteral("error.please_open_windows_service_and_verify_if_veltrane_serv")),
#else
        // Linux users find the service with their init system, not in "Windows Service".
        LocalizedText::fromKey(
            QStringLiteral("error.please_check_that_the_veltraned_service_is_running_syst")),
#endif
    });
}

QString VeltraneApplication::connectErrorText() {
    return connectError().render();
}

QCoro::Task<void> VeltraneApplication::boot(BootContext context) {
    _context = std::move(context);
    ++_bootCount;
    // A boot acts only while it is the newest one and its link has not been lost: a lost link
    // (setAppCrash) or a newer boot makes it stale, and a stale boot stops at its next step
    // without touching the screen or scheduling anything. The crash handling already owns the
    // way back, so a second chain of reboots can never start here.
    const int boot = ++_bootEpoch;
    const int generation = _rebootGeneration;
    const auto stale = [this, boot, generation] {
        return boot != _bootEpoch || generation != _rebootGeneration;
    };
    try {
        auto& client = RPCClient::instance();
        std::shared_ptr<RPCTransport> transport = co_await _transportFactory();
        if (stale()) {
            co_return;
        }
        co_await client.start(std::move(transport));
        if (stale()) {
            co_return;
        }
        const ServiceInfo serviceInfo = co_await client.getServiceInfo();
        if (stale()) {
            co_return;
        }
        auto& global = GlobalProvider::instance();
        global.init(serviceInfo);
        if (global.preBootError()) {
            Q_EMIT bootFinished();
            co_return;
        }
        bool signedIn = false;
        bool userAnswered = false;
        try {
            const VeltraneUser user = co_await client.getCurrentUser();
            userAnswered = true;
            if (stale()) {
                co_return;
            }
            co_await AuthProvider::instance().init(user);
            if (stale()) {
                co_return;
            }
            AppRouterProvider::instance().navigateTo(global.isAnyServiceActive()
                                                         ? AppRouterProvider::invisibleServices
                                                         : AppRouterProvider::invisibleAccess);
            signedIn = true;
            announceRecovery(true);
            global.notifyRecoveredStatus();
        } catch (const VeltraneAPIException& e) {
            if (stale()) {
                co_return;
            }
            // The platform's refusal of the user request ("Session expired") is how a service
            // without a signed-in user answers: the ordinary way to the sign-in screen.
            if (userAnswered) {
                logger().error(QStringLiteral("Cannot load the signed-in user: ") + e.toString());
            } else {
                logger().info(QStringLiteral("Nobody is signed in: ") + e.toString());
            }
        } catch (...) {
            if (stale()) {
                co_return;
            }
            logger().error(QStringLiteral("Cannot load the signed-in user: ") +
                           describeException(std::current_exception()));
        }
        if (!signedIn) {
            co_await AuthProvider::instance().init(std::nullopt);
            if (stale()) {
                co_return;
            }
            AppRouterProvider::instance().navigateTo(AppRouterProvider::signin);
            announceRecovery(false);
        }
    } catch (...) {
        if (stale()) {
            logger().info(QStringLiteral("A boot whose link was lost stops: ") +
                          describeException(std::current_exception()));
            co_return;
        }
        logger().error(QStringLiteral("Exception on application boot: ") +
                       describeException(std::current_exception()));
        GlobalProvider::instance().setPrebootError(connectError());
        runDetached(delayedReboot(), QStringLiteral("Reboot"));
    }
    Q_EMIT bootFinished();
}

QCoro::Task<void> VeltraneApplication::reboot() {
    RPCClient::instance().reset();
    GlobalProvider::instance().reset();
    AppRouterProvider::instance().reset();
    AuthProvider::instance().reset();
    InvisibleAccessProvider::instance().reset();
    InvisibleServiceProvider::instance().reset();
    runDetached(boot(_context.value_or(BootContext{})), QStringLiteral("Boot"));
    co_return;
}

void VeltraneApplication::cancelPendingReboots() {
    ++_rebootGeneration;
    // Waiting reboots wake up now, find they are no longer wanted and end, instead of lying
    // suspended until the process exits.
    for (QTimer* pause : std::as_const(_rebootPauses)) {
        pause->start(0);
    }
}

QCoro::Task<void> VeltraneApplication::delayedReboot() {
    // One reboot waits at most: a second reason to reboot while one waits is served by it.
    if (!_rebootPauses.isEmpty()) {
        co_return;
    }
    const int generation = _rebootGeneration;
    QTimer pause;
    pause.setSingleShot(true);
    _rebootPauses.append(&pause);
    pause.start(_rebootDelay);
    co_await qCoro(pause).waitForTimeout();
    _rebootPauses.removeOne(&pause);
    if (generation != _rebootGeneration) {
        co_return;
    }
    co_await reboot();
}

void VeltraneApplication::announceRecovery(bool signedIn) {
    if (!std::exchange(_recovering, false)) {
        return;
    }
    // The focus lands on the new screen's first field or button, which says nothing of what
    // happened to the session or the route while the service was away.
    AlertCenter::instance().announce(
        signedIn ? AccessStatusLook::statusTextFor(InvisibleAccessProvider::instance().status())
                 : LocaleSettings::instance().translate("landing_page.signed_out"));
}

QCoro::Task<void> VeltraneApplication::setAppCrash() {
    // A boot under way lost its link with it: it stops at its next step.
    ++_bootEpoch;
    _recovering = true;
    GlobalProvider::instance().notifyLinkLost();
    GlobalProvider::instance().setAppCrash();
    if (_context && _context->closeAllDialogs) {
        _context->closeAllDialogs();
    }
    runDetached(delayedReboot(), QStringLiteral("Reboot"));
    co_return;
}

} // namespace veltrane
