/*
 * Shows the state of the access route as a desktop status icon with a menu. After the window's
 * first frame, start() subscribes to the providers and the locale; each of their signals runs
 * update(), which works out title, icon, tooltip, status and menu from the current state and hands
 * them to the StatusNotifierItem. Clicks come back from that item: activation shows the window,
 * and a menu choice arrives as an index that trigger() turns into an action.
 */
#include "veltrane_app/screens/tray_icon.h"

#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/auth_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/providers/invisible_access_provider.h"
#include "veltrane_app/screens/app_shell.h"
#include "veltrane_app/screens/main_page/invisible_access/invisible_access_screen.h"
#include "veltrane_app/utils/pictures.h"
#include "veltrane_config/config.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"

#include <QImage>
#include <QTimer>
#include <QtEndian>

namespace veltrane {

namespace {
// The sizes panels ask for (16 and 22 px, and their doubles on dense screens), rendered from
// packaging/icons/status at build time.
constexpr int kIconSizes[] = {16, 22, 32, 48};

// Looked up on each call, so the update() that follows localeChanged gets the new language.
QString translated(const char* key) {
    return LocaleSettings::instance().translate(key);
}
} // namespace

TrayIcon& TrayIcon::instance() {
    static TrayIcon* tray = new TrayIcon();
    return *tray;
}

TrayIcon::TrayIcon()
    : _item(QStringLiteral("veltrane-ilvex")) {
    connect(&_item, &StatusNotifierItem::activated, this,
            [] { AppShell::instance().showWindow(); });
    // Connected before start() can start the item, so the first click already has a receiver.
    connect(&_item, &StatusNotifierItem::menuTriggered, this, &TrayIcon::trigger);
}

void TrayIcon::startAfterFirstFrame(QQuickWindow* window) {
    // A live _firstFrame means that a start is already waiting. A second connection would
    // overwrite the handle, and the first could then no longer be undone.
    if (_started || _firstFrame || !window) {
        return;
    }
    // The panel icon is no part of what the user waits for at start: it comes after the first
    // frame, and after that frame's own work is done.
    _firstFrame = connect(window, &QQuickWindow::frameSwapped, this, [this] {
        // frameSwapped comes with every frame: left connected, it would queue a start for each
        // one.
        disconnect(_firstFrame);
        QTimer::singleShot(0, this, &TrayIcon::start);
    });
}

void TrayIcon::start() {
    if (_started) {
        return;
    }
    _started = true;
    connect(&InvisibleAccessProvider::instance(), &InvisibleAccessProvider::changed, this,
            &TrayIcon::update);
    connect(&GlobalProvider::instance(), &GlobalProvider::changed, this, &TrayIcon::update);
    connect(&AuthProvider::instance(), &AuthProvider::changed, this, &TrayIcon::update);
    connect(&AppRouterProvider::instance(), &AppRouterProvider::changed, this, &TrayIcon::update);
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, &TrayIcon::update);
    // Fills the item before it starts, so the panel does not first meet one without icon, texts or
    // menu.
    update();
    _item.start();
    Q_EMIT started();
}

// The states in between all look like connecting, PENDING_STOP included. There is no default case,
// so a compiler that checks enum switches can point out a status added later; it would look like
// connecting as well.
TrayIcon::Look TrayIcon::lookFor(UserRouteStatus status) {
    switch (status) {
    case UserRouteStatus::ROUTE_ACTIVE:
        return Look::connected;
    case UserRouteStatus::ROUTE_INACTIVE:
        return Look::disconnected;
    case UserRouteStatus::PENDING_START:
    case UserRouteStatus::PENDING_STOP:
    case UserRouteStatus::RECONNECTING:
    case UserRouteStatus::RECONNECTING_WITH_KILLSW:
        break;
    }
    return Look::connecting;
}

// The name is handed to the item and is also the file name that pixmaps() reads, so a renamed look
// needs its PNG resources renamed too.
QString TrayIcon::iconName(Look look) {
    switch (look) {
    case Look::connected:
        return QStringLiteral("veltrane-ilvex-connected");
    case Look::connecting:
        return QStringLiteral("veltrane-ilvex-connecting");
    case Look::disconnected:
        break;
    }
    return QStringLiteral("veltrane-ilvex-disconnected");
}

TrayIcon::Look TrayIcon::look() const {
    return lookFor(InvisibleAccessProvider::instance().status());
}

QString TrayIcon::toolTip() const {
    return AccessStatusLook::statusTextFor(InvisibleAccessProvider::instance().status());
}

bool TrayIcon::connectEnabled() const {
    // The Access page's button, where the Access page could be: in the main view, signed in,
    // and not while the route is going down.
    const auto route = AppRouterProvider::instance().currentRoute();
    return AuthProvider::instance().status() == AuthProvider::loggedIn &&
           (route == AppRouterProvider::invisibleAccess ||
            route == AppRouterProvider::invisibleServices) &&
           AccessStatusLook::forStatus(InvisibleAccessProvider::instance().status()).buttonEnabled;
}

QList<StatusNotifierItem::MenuEntry> TrayIcon::menu() const {
    // Only ROUTE_INACTIVE offers to connect. In the states in between, such as RECONNECTING, the
    // entry already reads disconnect.
    const bool inactive =
        InvisibleAccessProvider::instance().status() == UserRouteStatus::ROUTE_INACTIVE;
    // trigger() tells entries apart by index, so a change of order here must be matched there. The
    // empty entries take up positions too: quit stands at 4, not 2.
    return {
        {translated("tray.show_window"), true},
        {},
        {inactive ? translated("common.connect") : translated("common.disconnect"),
         connectEnabled()},
        {},
        {translated("tray.quit"), true},
    };
}

void TrayIcon::trigger(int index) {
    switch (index) {
    case showWindow:
        AppShell::instance().showWindow();
        return;
    case connectOrDisconnect:
        // The menu the panel shows may be older than the state: the rule is checked again.
        if (connectEnabled()) {
            InvisibleAccessScreen::runMainButtonAction();
        }
        return;
    case quit:
        AppShell::instance().closeWindow();
        return;
    default:
        logger().error(QStringLiteral("Panel icon: no menu entry %1").arg(index));
    }
}

void TrayIcon::update() {
    const UserRouteStatus status = InvisibleAccessProvider::instance().status();
    const Look current = lookFor(status);
    _item.setTitle(Config::APP_NAME);
    _item.setIcon(iconName(current), pixmaps(current));
    _item.setToolTip(Config::APP_NAME, toolTip());
    // A route that broke and is being rebuilt is worth the user's eye.
    const bool rebuilding = status == UserRouteStatus::RECONNECTING ||
                            status == UserRouteStatus::RECONNECTING_WITH_KILLSW;
    _item.setStatus(rebuilding ? StatusNotifierItem::Status::NeedsAttention
                               : StatusNotifierItem::Status::Active);
    _item.setMenu(menu());
}

QList<StatusNotifierItem::Pixmap> TrayIcon::pixmaps(Look look) {
    // A reference into the cache: what is appended below is kept, and a look is decoded once. If
    // none of its pictures could be read, the list stays empty and the next update tries again.
    auto& cached = _pixmaps[int(look)];
    if (!cached.isEmpty()) {
        return cached;
    }
    for (int size : kIconSizes) {
        const QImage image =
            readPicture(QStringLiteral(":/status-icons/%1/%2.png").arg(size).arg(iconName(look)),
                        "png")
                .convertToFormat(QImage::Format_ARGB32);
        // An unreadable size is left out, and the other sizes are still offered.
        if (image.isNull()) {
            continue;
        }
        // The protocol wants each pixel as A, R, G, B bytes (big-endian ARGB32).
        QByteArray bytes(qsizetype(image.width()) * image.height() * 4, Qt::Uninitialized);
        // A 22 x 22 picture takes 22 * 22 * 4 = 1936 bytes. They start uninitialized because the
        // loops write every one, row after row without gaps.
        auto* out = reinterpret_cast<quint32*>(bytes.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            // Half-transparent red, 0x80FF0000, must go out as the bytes 80 FF 00 00. Copied
            // unswapped on a little-endian machine it would be 00 00 FF 80.
            for (int x = 0; x < image.width(); ++x) {
                *out++ = qToBigEndian(line[x]);
            }
        }
        cached << StatusNotifierItem::Pixmap{image.width(), image.height(), bytes};
    }
    return cached;
}

} // namespace veltrane
