#include "veltrane_runtime/desktop_color_scheme.h"

#include "veltrane_log/logger.h"
#include "veltrane_runtime/session_bus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace veltrane {

const QString DesktopColorScheme::kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString DesktopColorScheme::kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString DesktopColorScheme::kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString DesktopColorScheme::kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString DesktopColorScheme::kKey = QStringLiteral("color-scheme");

namespace {
QString prefixed(const QString& text) {
    return QStringLiteral("Desktop colour scheme: ") + text;
}

// ReadOne gives the value in one variant, Read in two; a few more levels are still a value, any
// deeper is no answer a portal gives.
constexpr int kMaxVariantDepth = 4;
} // namespace

DesktopColorScheme::DesktopColorScheme(QObject* parent)
    : QObject(parent) {}

DesktopColorScheme::~DesktopColorScheme() {
    if (_bus) {
        _bus->disconnect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                         SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    }
}

void DesktopColorScheme::start() {
    if (_started) {
        return;
    }
    _started = true;
    session_bus::connectWithoutWaiting(this, [this](bool connected) { busReady(connected); });
}

void DesktopColorScheme::startOn(const QDBusConnection& bus) {
    if (_started) {
        return;
    }
    _started = true;
    _bus = std::make_unique<QDBusConnection>(bus);
    busReady(_bus->isConnected());
}

void DesktopColorScheme::busReady(bool connected) {
    if (!connected) {
        logger().debug(prefixed(QStringLiteral("no session bus, so no preference")));
        settle();
        return;
    }
    if (!_bus) {
        _bus = std::make_unique<QDBusConnection>(QDBusConnection::sessionBus());
    }
    // Qt D-Bus finds the slot's argument types by name: QDBusVariant must be known by then, or
    // the connection is refused (the first one in the process, before any reply was read).
    qRegisterMetaType<QDBusVariant>();
    // Listening before asking: a change made while the first read is on its way is not lost.
    if (!_bus->connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                       SLOT(onSettingChanged(QString, QString, QDBusVariant)))) {
        logger().error(prefixed(QStringLiteral("cannot follow the portal's changes: ") +
                                _bus->lastError().message()));
    }
    // A portal started after the program (or restarted) is asked again.
    _watcher =
        new QDBusServiceWatcher(kService, *_bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { read(true); });
    read(true);
}

void DesktopColorScheme::read(bool withReadOne) {
    const quint64 generation = ++_generation;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       withReadOne ? QStringLiteral("ReadOne")
                                                                   : QStringLiteral("Read"));
    call << kNamespace << kKey;
    auto* watcher = new QDBusPendingCallWatcher(_bus->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, withReadOne, generation] {
                watcher->deleteLater();
                readReplied(watcher->reply(), withReadOne, generation);
            });
}

void DesktopColorScheme::readReplied(const QDBusMessage& reply, bool withReadOne,
                                     quint64 generation) {
    if (generation != _generation) {
        return; // a change or a newer read came after this was asked
    }
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (withReadOne &&
            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
            read(false); // a portal from before ReadOne
            return;
        }
        logger().debug(prefixed(QStringLiteral("no answer from the portal (%1: %2), so no "
                                               "preference")
                                    .arg(reply.errorName(), reply.errorMessage())));
        setScheme(Scheme::NoPreference);
        settle();
        return;
    }
    const QList<QVariant> arguments = reply.arguments();
    apply(arguments.isEmpty() ? QVariant() : arguments.first(),
          withReadOne ? QStringLiteral("ReadOne") : QStringLiteral("Read"));
}

void DesktopColorScheme::onSettingChanged(const QString& nameSpace, const QString& key,
                                          const QDBusVariant& value) {
    if (nameSpace != kNamespace || key != kKey) {
        return;
    }
    ++_generation;
    apply(value.variant(), QStringLiteral("SettingChanged"));
}

void DesktopColorScheme::apply(const QVariant& value, const QString& from) {
    QString problem;
    const Scheme scheme = fromPortalValue(value, &problem);
    if (!problem.isEmpty()) {
        logger().info(
            prefixed(QStringLiteral("%1 (from %2), so no preference").arg(problem, from)));
    }
    setScheme(scheme);
    settle();
}

DesktopColorScheme::Scheme DesktopColorScheme::fromPortalValue(const QVariant& value,
                                                               QString* problem) {
    QVariant inner = value;
    for (int depth = 0;
         depth < kMaxVariantDepth && inner.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        inner = qvariant_cast<QDBusVariant>(inner).variant();
    }
    const auto refuse = [problem](const QString& why) {
        if (problem) {
            *problem = why;
        }
        return Scheme::NoPreference;
    };
    qlonglong number = 0;
    switch (inner.metaType().id()) {
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        number = inner.toLongLong();
        break;
    case QMetaType::ULongLong:
        // Beyond what a signed number holds is as unknown as 3.
        number = inner.toULongLong() > 2 ? 3 : inner.toLongLong();
        break;
    default:
        if (!inner.isValid()) {
            return refuse(QStringLiteral("an empty answer"));
        }
        if (inner.metaType() == QMetaType::fromType<QDBusVariant>()) {
            return refuse(QStringLiteral("a value wrapped too deep"));
        }
        return refuse(QStringLiteral("a value of type %1, not a number")
                          .arg(QLatin1String(inner.metaType().name())));
    }
    switch (number) {
    case 0:
        return Scheme::NoPreference;
    case 1:
        return Scheme::PreferDark;
    case 2:
        return Scheme::PreferLight;
    default:
        return refuse(QStringLiteral("the unknown value %1").arg(number));
    }
}

void DesktopColorScheme::setScheme(Scheme scheme) {
    if (scheme == _scheme) {
        return;
    }
    _scheme = scheme;
    Q_EMIT schemeChanged(scheme);
}

void DesktopColorScheme::settle() {
    if (_settled) {
        return;
    }
    _settled = true;
    Q_EMIT settledChanged();
}

} // namespace veltrane

// The header's meta-object code here rather than in the library's shared moc unit, so that a
// program of this library that never asks the desktop (the command line) links no D-Bus.
#include "moc_desktop_color_scheme.cpp"
