/*
 * Keeps the sign-in state and the two versions that decide whether signing in is possible, and
 * emits changed() so that QML reads them again. init() runs the version check before it looks at
 * the user it was given, so an outdated program ends in mustUpgrade with that user not stored.
 * Later calls move the same status and user between signed in and signed out. reset() returns to
 * notReady, ready for another init().
 */
#include "veltrane_app/providers/auth_provider.h"

#include "veltrane_client/async.h"
#include "veltrane_client/rpc_client.h"
#include "veltrane_config/config.h"
#include "veltrane_log/logger.h"
#include "veltrane_shared/utils.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace veltrane {

AuthProvider& AuthProvider::instance() {
    static AuthProvider* provider = new AuthProvider();
    return *provider;
}

AuthProvider* AuthProvider::create(QQmlEngine*, QJSEngine*) {
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

QString AuthProvider::userName() const {
    return _user ? shownText(_user->name) : QStringLiteral("User");
}

QString AuthProvider::planDisplayName() const {
    return _user ? shownText(_user->getPlanDisplayName()) : QStringLiteral("Unknown");
}

// Stores the program's own version before the request goes out, so currentVersionText() has it
// even if the service fails to answer. The status is only ever raised to mustUpgrade here; an
// up-to-date result leaves it as it was.
QCoro::Task<void> AuthProvider::checkVersion() {
    _currentVersion = _versionSource ? _versionSource() : VeltraneVersion::currentAppVersion();
    _latestVersion = co_await RPCClient::instance().getLatestVersion();
    logger().info(QStringLiteral("currentVersion = ") + _currentVersion->version);
    logger().info(QStringLiteral("latestVersion = ") + _latestVersion->version);
    if (_currentVersion->number < _latestVersion->number) {
        _status = mustUpgrade;
    }
    Q_EMIT changed();
}

QCoro::Task<void> AuthProvider::init(std::optional<VeltraneUser> user) {
    co_await checkVersion();
    if (_status == mustUpgrade) {
        co_return;
    }
    _user = std::move(user);
    _status = _user ? loggedIn : loggedOut;
    Q_EMIT changed();
}

QCoro::Task<bool> AuthProvider::reloadUser() {
    try {
        _user = co_await RPCClient::instance().getCurrentUser();
        _status = loggedIn;
        co_return true;
    } catch (...) {
        _status = loggedOut;
        logger().error(QStringLiteral("Cannot load user, error: ") +
                       describeException(std::current_exception()));
        co_return false;
    }
}

QCoro::Task<void> AuthProvider::logout() {
    // If the sign-out request throws, the lines below do not run and the user stays signed in
    // locally.
    co_await RPCClient::instance().userSignout();
    _user.reset();
    _status = loggedOut;
    Q_EMIT changed();
}

void AuthProvider::setStatus() {
    _status = loggedOut;
    Q_EMIT changed();
}

void AuthProvider::endSession() {
    // The e-mail has to be copied before _user is cleared below.
    _sessionEndedEmail = _user ? _user->email : QString();
    _sessionEndedNotice = true;
    _user.reset();
    _status = loggedOut;
    Q_EMIT changed();
}

void AuthProvider::reset() {
    _sessionEndedNotice = false;
    _status = notReady;
    _user.reset();
    _currentVersion.reset();
    _latestVersion.reset();
}

QString AuthProvider::currentVersionText() const {
    if (_currentVersion) {
        return _currentVersion->version;
    }
    return _versionSource ? _versionSource().version : Config::APP_VERSION;
}

} // namespace veltrane
