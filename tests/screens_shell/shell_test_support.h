#pragma once

// Shared pieces of the window-frame, sign-in and dialog tests.

#include "tests/support/app_harness.h"
#include "veltrane_app/providers/app_router_provider.h"

#include <QDesktopServices>
#include <QObject>
#include <QQuickItem>
#include <QTest>
#include <QUrl>
#include <nlohmann/json.hpp>

namespace veltrane::testing {

// Catches what the program hands to the system's URL opener (browser pages and mail links),
// so nothing is launched and the test sees the exact address.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher() {
        for (const char* scheme : {"http", "https", "mailto"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    ~UrlCatcher() override {
        for (const char* scheme : {"http", "https", "mailto"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// The procedures the sim received, in order.
inline QStringList procedures(const sim::testing::SimProcess& sim) {
    QStringList names;
    for (const auto& line : sim.transcript()) {
        if (line.contains("procedure")) {
            names << QString::fromStdString(line["procedure"].get<std::string>());
        }
    }
    return names;
}

// The payloads of one procedure, in order.
inline std::vector<nlohmann::ordered_json> payloads(const sim::testing::SimProcess& sim,
                                                    const std::string& procedure) {
    std::vector<nlohmann::ordered_json> found;
    for (const auto& line : sim.transcript()) {
        if (line.value("procedure", std::string()) == procedure) {
            found.push_back(line.value("payload", nlohmann::ordered_json::object()));
        }
    }
    return found;
}

// Starts the program with `email` already signed in at the service: the first screen is the
// main view.
inline bool startSignedIn(AppHarness& app, const QString& email) {
    if (!app.start() || !app.waitForRoute(AppRouterProvider::signin)) {
        return false;
    }
    if (app.sim().command(QStringLiteral("signin ") + email) != QLatin1String("ok")) {
        return false;
    }
    return app.openWindow() && app.waitForRoute(AppRouterProvider::invisibleAccess);
}

// The first object of type T anywhere in the window (dialogs included).
template <typename T> T* findInWindow(const AppHarness& app) {
    if (!app.window()) {
        return nullptr;
    }
    return app.window()->contentItem()->findChild<T*>();
}

// Presses a key in the window (the focused item gets it).
inline void pressKey(const AppHarness& app, Qt::Key key) {
    QTest::keyClick(app.window(), key);
}

namespace detail {
inline void collectNamed(QQuickItem* root, const QString& name, QList<QQuickItem*>& out) {
    if (root->objectName() == name) {
        out.append(root);
    }
    for (QQuickItem* child : root->childItems()) {
        collectNamed(child, name, out);
    }
}

// Dialogs and the alert bar fade in, floating labels glide: true once all of them are at rest.
inline bool settled(const AppHarness& app) {
    QQuickItem* root = app.window()->contentItem()->parentItem()
                           ? app.window()->contentItem()->parentItem()
                           : app.window()->contentItem();
    QList<QQuickItem*> titles;
    collectNamed(root, QStringLiteral("modalTitle"), titles);
    for (QQuickItem* title : titles) {
        for (QQuickItem* i = title; i; i = i->parentItem()) {
            if (i->isVisible() && (i->opacity() != 1.0 || i->scale() != 1.0)) {
                return false;
            }
        }
    }
    QList<QQuickItem*> bars;
    collectNamed(root, QStringLiteral("alertBar"), bars);
    for (QQuickItem* bar : bars) {
        if (bar->isVisible() && bar->opacity() != 1.0) {
            return false;
        }
    }
    QList<QQuickItem*> labels;
    collectNamed(root, QStringLiteral("floatingLabel"), labels);
    for (QQuickItem* label : labels) {
        const qreal rest = label->property("floating").toBool() ? 0.78 : 1.0;
        if (!qFuzzyCompare(label->scale(), rest)) {
            return false;
        }
    }
    return true;
}
} // namespace detail

// Writes the window's picture once its animations have come to rest.
inline QString screenshot(const AppHarness& app, const QString& name) {
    (void)QTest::qWaitFor([&] { return detail::settled(app); }, 2000);
    return app.screenshot(name);
}

// The item that has the keyboard focus right now.
inline QString focusedName(const AppHarness& app) {
    QQuickItem* item = app.window() ? app.window()->activeFocusItem() : nullptr;
    return item ? item->objectName() : QString();
}

} // namespace veltrane::testing
