#pragma once

#include "veltrane_i18n/localized_text.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <exception>
#include <string>

class QQmlEngine;
class QJSEngine;

namespace veltrane {

// A navigation the guard refused; the message is in the current language, text() renders it
// in another.
class NavigateError : public std::exception {
public:
    explicit NavigateError(LocalizedText text)
        : _text(std::move(text))
        , _message(_text.render())
        , _what(_message.toStdString()) {}
    const QString& message() const { return _message; }
    const LocalizedText& text() const { return _text; }
    const char* what() const noexcept override { return _what.c_str(); }

private:
    LocalizedText _text;
    QString _message;
    std::string _what;
};

// Which screen the window shows, and the guard that keeps a page while it has a route up.
class AppRouterProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(AppRoute currentRoute READ currentRoute NOTIFY changed)
    // QML cannot read enumeration keys that start with a lower-case letter: the route by name,
    // "loading", "signin", "invisibleAccess" or "invisibleServices".
    Q_PROPERTY(QString currentRouteName READ currentRouteName NOTIFY changed)

public:
    enum AppRoute { loading, signin, invisibleAccess, invisibleServices };
    Q_ENUM(AppRoute)

    static AppRouterProvider& instance();
    static AppRouterProvider* create(QQmlEngine*, QJSEngine*);

    // Throws NavigateError when the guard refuses.
    void navigateTo(AppRoute route, bool forced = false);
    // For QML: navigates, or returns the refusal's message (empty on success).
    Q_INVOKABLE QString tryNavigateTo(veltrane::AppRouterProvider::AppRoute route);
    void reset();

    AppRoute currentRoute() const { return _currentRoute; }
    QString currentRouteName() const;
    // For QML: a route by its name (see currentRouteName); -1 for an unknown name.
    Q_INVOKABLE static int routeByName(const QString& name);

signals:
    void changed();

private:
    AppRouterProvider() = default;
    AppRoute _currentRoute = loading;
};

} // namespace veltrane
