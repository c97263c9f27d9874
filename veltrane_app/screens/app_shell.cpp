#include "veltrane_app/screens/app_shell.h"

#include "veltrane_app/application.h"
#include "veltrane_app/components/dialogs.h"
#include "veltrane_app/components/url_opener.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/auth_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/providers/invisible_access_provider.h"
#include "veltrane_app/screens/tray_icon.h"
#include "veltrane_app/utils/alerts.h"
#include "veltrane_app/utils/pictures.h"
#include "veltrane_app/utils/window_fit.h"
#include "veltrane_client/async.h"
#include "veltrane_client/rpc_client.h"
#include "veltrane_config/config.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"
#include "veltrane_runtime/notification_desktop.h"
#include "veltrane_shared/exceptions.h"
#include "veltrane_shared/service_errors.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIconEngine>
#include <QJSEngine>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <iterator>
#include <memory>
#include <qcoro/qcorotimer.h>

namespace veltrane {

AppShell& AppShell::instance() {
    static AppShell* shell = new AppShell();
    return *shell;
}

AppShell* AppShell::create(QQmlEngine*, QJSEngine*) {
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

AppShell::AppShell()
    : _exit([](int code) { QCoreApplication::exit(code); }) {}

namespace {

// The program's icon from the pictures compiled in, each decoded when a size is asked for and not
// kept: the platform copies a window icon once, so holding every size decoded would only cost
// memory (a quarter of a megabyte) for the life of the process.
class BuiltInIconEngine final : public QIconEngine {
public:
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int stored = storedSizeFor(size);
        QImage image =
            readPicture(QStringLiteral(":/icons/veltrane-ilvex-%1.png").arg(stored), "png");
        if (image.isNull()) {
            return {};
        }
        if (image.width() > size.width() || image.height() > size.height()) {
            image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        return QPixmap::fromImage(std::move(image));
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = storedSizeFor(size);
        const QSize stored(side, side);
        return stored.width() > size.width() || stored.height() > size.height()
                   ? stored.scaled(size, Qt::KeepAspectRatio)
                   : stored;
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (int size : kSizes) {
            sizes.append(QSize(size, size));
        }
        return sizes;
    }
    QString key() const override { return QStringLiteral("VeltraneBuiltInIcon"); }
    QIconEngine* clone() const override { return new BuiltInIconEngine; }
    bool isNull() override { return false; }

private:
    static constexpr int kSizes[] = {16, 32, 64, 256};

    // The smallest stored picture at least as large as asked, else the largest.
    static int storedSizeFor(const QSize& size) {
        const int wanted = std::max(size.width(), size.height());
        for (int stored : kSizes) {
            if (stored >= wanted) {
                return stored;
            }
        }
        return kSizes[std::size(kSizes) - 1];
    }
};

} // namespace

QIcon AppShell::windowIcon() {
    // Made once: the theme's icon when it has one, else the compiled-in pictures.
    static const QIcon* const icon = [] {
        QIcon themed = QIcon::fromTheme(QStringLiteral("veltrane-ilvex"));
        if (!themed.isNull()) {
            return new QIcon(themed);
        }
        return new QIcon(new BuiltInIconEngine);
    }(); // kept for the process: a QIcon must not outlive the application in a static
    return *icon;
}

namespace {
// The room on the screen a new window opens on: the primary one.
QRect startArea() {
    return WindowFit::availableArea(QGuiApplication::primaryScreen());
}
} // namespace

QSize AppShell::startSize() {
    return WindowFit::startSize(startArea());
}

QSize AppShell::minimumSize() {
    return WindowFit::minimumSize(startArea());
}

QString AppShell::planUrl() const {
    return Config::CONSOLE_URL + QStringLiteral("/dashboard/plan/");
}
QString AppShell::profileUrl() const {
    return Config::CONSOLE_URL + QStringLiteral("/dashboard/profile/");
}

void AppShell::startFirstBoot(QQuickWindow* window) {
    _window = window;
    if (window) {
        // The icon is read from the theme or decoded from the compiled-in pictures, which loads
        // Qt's icon engine and picture plug-ins: that waits until the first frame is drawn.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(window, &QQuickWindow::frameSwapped, this, [this, once] {
            disconnect(*once);
            QTimer::singleShot(0, this, [this] {
                QGuiApplication::setWindowIcon(windowIcon());
                if (_window) {
                    _window->setIcon(windowIcon());
                }
            });
        });
    }
    if (window) {
        // The frame is known now, and the window may have opened on another screen than the
        // primary; a window moved to another screen is fitted to that one.
        WindowFit::fit(*window);
        connect(window, &QWindow::screenChanged, this, [this] {
            if (_window) {
                WindowFit::fit(*_window);
            }
        });
    }
    InvisibleAccessProvider::instance().setWindow(window);
    if (_startHidden && window && !window->isVisible()) {
        waitInThePanel();
    } else {
        TrayIcon::instance().startAfterFirstFrame(window);
    }
    if (_booted) {
        return;
    }
    _booted = true;
    BootContext context;
    context.closeAllDialogs = [this] {
        Dialogs::instance().closeAll();
        Q_EMIT closeAllDialogsRequested();
    };
    runDetached(VeltraneApplication::instance().boot(std::move(context)), QStringLiteral("Boot"));
}

void AppShell::waitInThePanel() {
    if (_waitingInThePanel) {
        return;
    }
    _waitingInThePanel = true;
    StatusNotifierItem& item = TrayIcon::instance().item();
    connect(&item, &StatusNotifierItem::registeredChanged, this, [this](bool registered) {
        if (registered) {
            logger().info(QStringLiteral("The panel shows the icon: the window waits there"));
        } else {
            // A panel that restarts takes the icon back at once; one that went for good leaves
            // the window as the only way in.
            QTimer::singleShot(_panelWait, this, &AppShell::showUnlessInThePanel);
        }
    });
    connect(&item, &StatusNotifierItem::sessionBusMissing, this, [this] {
        logger().info(QStringLiteral("No session bus, so no panel: showing the window"));
        showWindow();
    });
    QTimer::singleShot(_panelWait, this, &AppShell::showUnlessInThePanel);
    TrayIcon::instance().startNow();
}

void AppShell::showUnlessInThePanel() {
    if (!_window || _window->isVisible() || TrayIcon::instance().item().isRegistered()) {
        return;
    }
    logger().info(QStringLiteral("No panel shows the icon: showing the window"));
    showWindow();
}

void AppShell::resetForTesting() {
    _booted = false;
    _closing = false;
    // A close held the notifications back for the rest of the process.
    PushNotification().resume();
}

void AppShell::closeWindow() {
    if (_closing) {
        return;
    }
    _closing = true;
    runDetached(closeSequence(), QStringLiteral("Closing the window"));
}

QCoro::Task<void> AppShell::closeSequence() {
    // A boot retrying now would only open a link for a window that is going.
    VeltraneApplication::instance().cancelPendingReboots();
    if (_window) {
        _window->hide();
    }
    // The stops go out now; their answers are not awaited. The routes the window shows are
    // stopped straight from its route table: asking the service for its list first would leave
    // them running whenever that answer takes longer than the pause below. The list then
    // catches anything the table does not know.
    auto& client = RPCClient::instance();
    // The routes' way down would be told on the desktop as "Disconnecting...", and the program
    // is gone before "Disconnected": nothing more is raised from here, and the last word is
    // said below.
    PushNotification().holdBack();
    QSet<qint64> stopped;
    if (client.hasLink()) {
        for (const VeltraneRoute& route : GlobalProvider::instance().routes()) {
            if (route.status != UserRouteStatus::ROUTE_INACTIVE && !stopped.contains(route.id)) {
                stopped.insert(route.id);
                runDetached(client.stopRoute(route.id), QStringLiteral("Stopping a route"));
            }
        }
        runDetached(client.stopAllRoutes(stopped), QStringLiteral("Stopping all routes"));
    }
    co_await QCoro::sleepFor(_closePause);
    if (!stopped.isEmpty()) {
        finalNotification(stopped);
    }
    try {
        co_await RPCClient::instance().stop();
    } catch (...) {
        // Closing goes on whatever the link says.
    }
    if (_window) {
        _window->destroy();
    }
    _exit(0);
}

void AppShell::finalNotification(const QSet<qint64>& stopped) {
    // What the service has told by now: each stopped route gone or inactive, or not.
    const QList<VeltraneRoute> routes = GlobalProvider::instance().routes();
    const bool allDown = std::none_of(routes.begin(), routes.end(), [&](const VeltraneRoute& r) {
        return stopped.contains(r.id) && r.status != UserRouteStatus::ROUTE_INACTIVE;
    });
    if (allDown && AuthProvider::instance().status() == AuthProvider::loggedIn) {
        PushNotification().finishWith(
            LocaleSettings::instance().translate(
                "status.status_status",
                {{QStringLiteral("status"),
                  GlobalProvider::statusText(UserRouteStatus::ROUTE_INACTIVE)}}),
            GlobalProvider::notificationCategory(UserRouteStatus::ROUTE_INACTIVE));
        return;
    }
    // Not confirmed within the pause: no claim either way is left on the desktop.
    PushNotification().withdraw();
}

void AppShell::showWindow(const QString& activationToken) {
    if (!_window || _closing) {
        return;
    }
    // Wayland lets a window take the focus with the token of the launch that asked for it.
    if (!activationToken.isEmpty()) {
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    }
    _window->setWindowStates(_window->windowStates() & ~Qt::WindowMinimized);
    _window->show();
    _window->raise();
    _window->requestActivate();
}

void AppShell::windowMaximizedChanged(bool maximized) {
    InvisibleAccessProvider::instance().setCanToggleMap(!maximized);
}

void AppShell::sidebarTap(int route) {
    const auto target = static_cast<AppRouterProvider::AppRoute>(route);
    if (target == AppRouterProvider::instance().currentRoute()) {
        return;
    }
    try {
        AppRouterProvider::instance().navigateTo(target);
    } catch (const NavigateError& e) {
        showAlert(e.text());
    }
}

void AppShell::openInBrowser(const QString& url) {
    try {
        openUrlInBrowser(url);
    } catch (const GeneralError& e) {
        logger().error(e.message());
        showAlert(e.text());
    }
}

void AppShell::signOut() {
    runDetached(signOutSequence(), QStringLiteral("Sign-out"));
}

QCoro::Task<void> AppShell::signOutSequence() {
    // A sign-out that cannot stop the routes stays signed in and says why, instead of doing
    // nothing at all.
    std::optional<LocalizedText> failure;
    try {
        co_await RPCClient::instance().stopAllRoutes();
    } catch (const VeltraneAPIException& e) {
        if (AuthProvider::instance().toldBySignIn(e)) {
            co_return; // the session had already ended: the sign-in screen says so
        }
        failure = e.text;
    } catch (const VeltraneSDKException& e) {
        failure = LocalizedText::verbatim(e.message);
    } catch (...) {
        logger().error(QStringLiteral("Sign-out could not stop the routes: ") +
                       describeException(std::current_exception()));
        failure = LocalizedText::fromKey(QStringLiteral("error.unknown_error_please_try_again"));
    }
    if (failure) {
        showAlert(errorText(*failure));
        co_return;
    }
    InvisibleAccessProvider::instance().clearInvisibleAccess();
    runDetached(AuthProvider::instance().logout(), QStringLiteral("Signing out at the service"));
    AuthProvider::instance().setStatus();
    // Every stop has been answered, but the route table drops a stopped route only when the
    // service's event for it arrives: the guard would refuse the way out on a route that is
    // already going. Sign-out therefore leaves the page in any case.
    AppRouterProvider::instance().navigateTo(AppRouterProvider::signin, true);
}

} // namespace veltrane
