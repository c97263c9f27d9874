#pragma once

#include "veltrane_models/user_model.h"
#include "veltrane_models/version_model.h"
#include "veltrane_shared/service_errors.h"

#include <QMetaEnum>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <utility>
#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace veltrane {

// Who is signed in, and whether this program is too old to be used for signing in.
class AuthProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(AuthStatus status READ status NOTIFY changed)
    // The status by name for QML: "notReady", "loggedIn", "loggedOut" or "mustUpgrade".
    Q_PROPERTY(QString statusName READ statusName NOTIFY changed)
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY changed)
    Q_PROPERTY(QString userName READ userName NOTIFY changed)
    Q_PROPERTY(QString planDisplayName READ planDisplayName NOTIFY changed)
    Q_PROPERTY(QString currentVersionText READ currentVersionText NOTIFY changed)
    Q_PROPERTY(QString latestVersionText READ latestVersionText NOTIFY changed)

public:
    enum AuthStatus { notReady, loggedIn, loggedOut, mustUpgrade };
    Q_ENUM(AuthStatus)

    static AuthProvider& instance();
    static AuthProvider* create(QQmlEngine*, QJSEngine*);

    QCoro::Task<void> init(std::optional<VeltraneUser> user);
    QCoro::Task<void> checkVersion();
    QCoro::Task<bool> reloadUser();
    QCoro::Task<void> logout();
    void setStatus();
    // The service ended the session on its side: nobody is signed in any more, and the next
    // sign-in card says why (takeSessionEndedNotice).
    void endSession();
    // True once after endSession: the sign-in card then opens with the session-expired text and
    // the e-mail of the account that was signed in (sessionEndedEmail).
    bool takeSessionEndedNotice() { return std::exchange(_sessionEndedNotice, false); }
    const QString& sessionEndedEmail() const { return _sessionEndedEmail; }
    // A refusal for want of a session that reached a caller after the window had left the
    // signed-in screens (endSession): the sign-in card already tells it, so no alert repeats it.
    bool toldBySignIn(const VeltraneAPIException& refusal) const {
        return refusal.error == VeltraneAPIError::ERR_AUTH_REQUIRED && _status != loggedIn;
    }
    void reset();

    AuthStatus status() const { return _status; }
    QString statusName() const
    {
        return QString::fromLatin1(QMetaEnum::fromType<AuthStatus>().valueToKey(_status));
    }
    const std::optional<VeltraneUser>& user() const { return _user; }
    const std::optional<VeltraneVersion>& currentVersion() const { return _currentVersion; }
    const std::optional<VeltraneVersion>& latestVersion() const { return _latestVersion; }

    bool hasUser() const { return _user.has_value(); }
    // The top bar's texts: the user's name or "User", the plan's display name or "Unknown".
    QString userName() const;
    QString planDisplayName() const;
    // The version the boot compared, or, before any boot got that far (the service
    // unreachable), the program's own: it is known without the service.
    QString currentVersionText() const;
    QString latestVersionText() const {
        return _latestVersion ? _latestVersion->version : QString();
    }

    // The program's own version; replaceable so tests can play an old or a new build.
    void setCurrentVersionSource(std::function<VeltraneVersion()> source) {
        _versionSource = std::move(source);
    }

signals:
    void changed();

private:
    AuthProvider() = default;

    AuthStatus _status = notReady;
    std::optional<VeltraneUser> _user;
    std::optional<VeltraneVersion> _currentVersion;
    std::optional<VeltraneVersion> _latestVersion;
    std::function<VeltraneVersion()> _versionSource;
    bool _sessionEndedNotice = false;
    QString _sessionEndedEmail;
};

} // namespace veltrane
