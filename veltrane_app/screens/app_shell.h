#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSet>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace veltrane {

// The decisions of the window frame: first boot, the close sequence, the account menu's
// actions, sign-out and the sidebar's guarded navigation. QML lays out; this decides.
class AppShell : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString planUrl READ planUrl CONSTANT)
    Q_PROPERTY(QString profileUrl READ profileUrl CONSTANT)
    // The window's first and smallest size: 600 x 720 and 600 x 560, or what the screen it opens
    // on has room for (see WindowFit).
    Q_PROPERTY(QSize startSize READ startSize CONSTANT)
    Q_PROPERTY(QSize minimumSize READ minimumSize CONSTANT)
    // Started with --hidden: the window waits in the panel (see setStartHidden).
    Q_PROPERTY(bool startHidden READ startHidden CONSTANT)

public:
    static AppShell& instance();
    static AppShell* create(QQmlEngine*, QJSEngine*);

    // Runs the first boot once, when the main page is first shown.
    Q_INVOKABLE void startFirstBoot(QQuickWindow* window);
    // The close button: hide, ask the service to stop every route, pause, close the link, end.
    Q_INVOKABLE void closeWindow();
    // Another launch asked for the window: un-minimise, show, raise and focus it.
    // `activationToken` is the launcher's startup token, handed on to the window system.
    void showWindow(const QString& activationToken = {});
    // Maximised windows cannot toggle the map.
    Q_INVOKABLE void windowMaximizedChanged(bool maximized);
    // A sidebar tap: navigates, or shows why not in an alert.
    Q_INVOKABLE void sidebarTap(int route);
    Q_INVOKABLE void signOut();
    // Opens a web page of the account (plan, profile); a browser that cannot be started is
    // logged and shown in an alert.
    Q_INVOKABLE void openInBrowser(const QString& url);

    // The program's icon: the theme's "veltrane-ilvex" when installed, else the sizes compiled
    // into the program.
    static QIcon windowIcon();

    QString planUrl() const;
    QString profileUrl() const;
    static QSize startSize();
    static QSize minimumSize();

    // With --hidden (the start at login) the window is not shown at start. It stays hidden while
    // a panel shows the program's icon, from where "Show window" or a click brings it, as does
    // launching the program again. Where no panel has taken the icon within `wait`, or the panel
    // goes away and does not come back within it, the window is shown: nobody is left with a
    // program they cannot reach.
    void setStartHidden(bool hidden) { _startHidden = hidden; }
    bool startHidden() const { return _startHidden; }
    void setPanelWait(std::chrono::milliseconds wait) { _panelWait = wait; }

    // Replaceable for tests: what ends the process (QCoreApplication::exit by default).
    void setExitHandler(std::function<void(int)> handler) { _exit = std::move(handler); }
    void setClosePause(std::chrono::milliseconds pause) { _closePause = pause; }
    // Lets a test build a fresh window that boots again in the same process.
    void resetForTesting();

signals:
    // Every open dialog, popup menu and pushed page is to close (the link was lost).
    void closeAllDialogsRequested();

private:
    AppShell();
    QCoro::Task<void> closeSequence();
    void waitInThePanel();
    void showUnlessInThePanel();
    // The desktop's last notification as the program ends, for the routes it stopped.
    void finalNotification(const QSet<qint64>& stopped);
    QCoro::Task<void> signOutSequence();

    bool _booted = false;
    bool _closing = false;
    QPointer<QQuickWindow> _window;
    std::function<void(int)> _exit;
    std::chrono::milliseconds _closePause{200};
    bool _startHidden = false;
    bool _waitingInThePanel = false;
    std::chrono::milliseconds _panelWait{5000};
};

} // namespace veltrane
