#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>

class QDBusMessage;
class QDBusServiceWatcher;
class QDBusVariant;

namespace veltrane {

// The desktop's light or dark preference, as the XDG desktop portal's Settings interface gives
// it (org.freedesktop.appearance, color-scheme: 0 no preference, 1 prefer dark, 2 prefer light).
//
//   DesktopColorScheme scheme;
//   connect(&scheme, &DesktopColorScheme::schemeChanged, ...);
//   scheme.start();
//
// Nothing here waits: start() connects to the session bus on a thread of its own, asks with
// ReadOne (or, from a portal older than ReadOne, with Read, which wraps the value in one more
// variant) and follows SettingChanged while the program runs, and asks again when a portal
// appears on the bus later. Until an answer comes, and whenever there is no bus, no portal, an
// error or an answer that is no colour scheme (logged), the scheme is NoPreference.
class DesktopColorScheme : public QObject {
    Q_OBJECT

public:
    enum class Scheme { NoPreference, PreferDark, PreferLight };
    Q_ENUM(Scheme)

    static const QString kService;
    static const QString kPath;
    static const QString kInterface;
    static const QString kNamespace;
    static const QString kKey;

    explicit DesktopColorScheme(QObject* parent = nullptr);
    ~DesktopColorScheme() override;

    // Asks the portal on the session bus. Returns at once; only the first call does anything.
    void start();
    // The same on a bus the caller connected (tests use a private one).
    void startOn(const QDBusConnection& bus);

    Scheme scheme() const { return _scheme; }
    bool prefersDark() const { return _scheme == Scheme::PreferDark; }
    // The first answer is in: from the portal, or that there is none to ask.
    bool settled() const { return _settled; }

    // The portal's value (a color-scheme, wrapped in any number of variants up to a few), or
    // NoPreference with the reason in `problem` when it is none.
    static Scheme fromPortalValue(const QVariant& value, QString* problem);

signals:
    void schemeChanged(veltrane::DesktopColorScheme::Scheme scheme);
    // The first answer is in (see settled()).
    void settledChanged();

private slots:
    void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void busReady(bool connected);
    void read(bool withReadOne);
    void readReplied(const QDBusMessage& reply, bool withReadOne, quint64 generation);
    void apply(const QVariant& value, const QString& from);
    void setScheme(Scheme scheme);
    void settle();

    bool _started = false;
    bool _settled = false;
    Scheme _scheme = Scheme::NoPreference;
    std::unique_ptr<QDBusConnection> _bus;
    QDBusServiceWatcher* _watcher = nullptr;
    // Counts the reads asked and the changes heard: an answer to a read is dropped once a
    // change or a newer read came after it was asked.
    quint64 _generation = 0;
};

} // namespace veltrane
