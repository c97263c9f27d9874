#pragma once

#include "veltrane_i18n/localized_text.h"
#include "veltrane_runtime/rpc_transport.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace veltrane {

// What the boot needs of the window: a way to close every open dialog, menu and pushed page.
struct BootContext {
    std::function<void()> closeAllDialogs;
};

// Start, boot and recovery: the strictly ordered conversation with the service that leads to
// the first useful screen, and the way back when the service cannot be reached or goes away.
class VeltraneApplication : public QObject {
    Q_OBJECT
public:
    using TransportFactory = std::function<QCoro::Task<std::shared_ptr<RPCTransport>>()>;

    static VeltraneApplication& instance();

    QCoro::Task<void> boot(BootContext context);
    QCoro::Task<void> reboot();
    // Waits for the reboot pause, then reboots; does nothing while another reboot waits.
    QCoro::Task<void> delayedReboot();
    QCoro::Task<void> setAppCrash();

    // The pause before a reboot; 5 s in the program, shorter in tests.
    void setRebootDelay(std::chrono::milliseconds delay) { _rebootDelay = delay; }
    std::chrono::milliseconds rebootDelay() const { return _rebootDelay; }
    // Makes the transport of each boot; the platform's named-pipe transport by default.
    void setTransportFactory(TransportFactory factory) { _transportFactory = std::move(factory); }

    // Ends the retry chain: a reboot waiting for its pause, and a boot under way that fails
    // later, start no further boot. Called when the window closes.
    void cancelPendingReboots();

    // Reboots waiting for their pause right now (never more than one), for diagnostics and tests.
    int pendingReboots() const { return static_cast<int>(_rebootPauses.size()); }

    // Counts boots started, for diagnostics and tests.
    int bootCount() const { return _bootCount; }

    // The loading screen's text when the service cannot be reached: three lines, the second
    // empty; connectErrorText() is it in the current language.
    static LocalizedText connectError();
    static QString connectErrorText();

    // The service refused a request because nobody is signed in while the window shows a
    // signed-in user: it ended the session on its side. Takes the person to the sign-in screen,
    // which says so; later refusals of the same kind change nothing.
    void sessionEnded(const QString& procedure);

signals:
    void bootFinished();

private:
    VeltraneApplication();

    std::optional<BootContext> _context;
    std::chrono::milliseconds _rebootDelay{5000};
    TransportFactory _transportFactory;
    int _bootCount = 0;
    int _rebootGeneration = 0;
    // Bumped by every boot and every lost link; a boot whose number is no longer current stops.
    int _bootEpoch = 0;
    // The pauses of the reboots waiting right now.
    QList<QTimer*> _rebootPauses;
    // The link was lost since the last boot that reached a screen: the next one tells screen
    // readers where the person stands now (signed out, or the route's status).
    bool _recovering = false;

    void announceRecovery(bool signedIn);
};

} // namespace veltrane
