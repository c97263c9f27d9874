#pragma once

#include "tools/veltraned_sim/testing/sim_process.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <memory>

namespace veltrane::testing {

// One run of the real program's window against veltraned-sim, in this test process:
//
//   AppHarness app(SimProcess::scenario("small.json"), {"--timing", "routeStartMs=50"});
//   QVERIFY(app.start());                       // sim up, window built, first boot started
//   QVERIFY(app.waitForRoute(AppRouterProvider::signin));
//   QVERIFY(app.click("signinButton"));
//   app.screenshot("signin");                   // build/screenshots/signin.png
//
// The state holders are process-wide: start() resets them, so one harness per test function
// gives every test a fresh program. Preferences and the autostart entry go to a private
// XDG_CONFIG_HOME. Reboots wait 200 ms instead of 5 s and the close pause is 20 ms.
class AppHarness {
public:
    explicit AppHarness(
        QString scenarioPath = sim::testing::SimProcess::scenario(QStringLiteral("small.json")),
        QStringList simArgs = {});
    ~AppHarness();

    // Starts the sim (unless `withService` is false), then builds the window. False with a
    // message in lastError() when something did not come up.
    bool start(bool withService = true);
    // Builds the window only (the sim stays as it is).
    bool openWindow();
    void closeWindow();

    sim::testing::SimProcess& sim() { return *_sim; }
    QQuickWindow* window() const { return _window; }
    QQmlApplicationEngine* engine() const { return _engine.get(); }
    QString configHome() const { return _config.path(); }
    const QString& lastError() const { return _lastError; }
    // The exit status the window's close sequence asked for, -1 before.
    int exitCode() const { return _exitCode; }

    // Waits until the router shows `route` (an AppRouterProvider::AppRoute value).
    bool waitForRoute(int route, int timeoutMs = 10000);
    // The first visible item with this objectName anywhere in the window, popups included.
    QQuickItem* item(const QString& objectName) const;
    QQuickItem* waitForItem(const QString& objectName, int timeoutMs = 10000) const;
    // Clicks the centre of the item (after waiting for it to be visible and enabled).
    bool click(const QString& objectName, int timeoutMs = 10000);
    // Focuses the item (a text field) by clicking it, then types `text`.
    bool type(const QString& objectName, const QString& text);
    // The item's "text" property (or its accessible name when it has no text).
    QString text(const QString& objectName) const;
    // Writes the window's picture to <build>/screenshots/<name>.png and returns the path.
    QString screenshot(const QString& name) const;

private:
    std::unique_ptr<sim::testing::SimProcess> _sim;
    QTemporaryDir _config;
    std::unique_ptr<QQmlApplicationEngine> _engine;
    QQuickWindow* _window = nullptr;
    QString _lastError;
    int _exitCode = -1;
};

} // namespace veltrane::testing
