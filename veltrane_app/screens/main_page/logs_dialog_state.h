#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace veltrane {

// The report dialog: fetches the service's log when it opens, puts it on the clipboard and
// prepares the e-mail to support.
class LogsDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The service's log; the catalogue's "Loading" until it arrives (and if it never does).
    Q_PROPERTY(QString logContent READ logContent NOTIFY changed)
    // The service's description of the machine it runs on; empty until the log arrives.
    Q_PROPERTY(QString platform READ platform NOTIFY changed)
    Q_PROPERTY(bool logLoaded READ logLoaded NOTIFY changed)
    // True once the log has been put on the clipboard.
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
    Q_PROPERTY(QString supportEmail READ supportEmail CONSTANT)
    // A log that could not be fetched or a mail program that could not be started, as
    // "Error: …"; empty otherwise.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)

public:
    explicit LogsDialogState(QObject* parent = nullptr);
    ~LogsDialogState() override;

    QString logContent() const { return _logContent; }
    QString platform() const { return _platform; }
    bool logLoaded() const { return _logLoaded; }
    bool copied() const { return _copied; }
    QString errorMessage() const { return _errorMessage; }
    static QString supportEmail();

    // Asks the service for its log; `logArrived` follows when it is here.
    Q_INVOKABLE void load();
    // "Copy to clipboard": the log (or "Loading" while it is missing) as text.
    Q_INVOKABLE void copyToClipboard();
    // The e-mail button: the prepared mail in the mail program; a failure shows in
    // errorMessage.
    Q_INVOKABLE void openEmail();
    Q_INVOKABLE QString mailtoAddress() const;

    // "Report bug from Ilvex", encoded as a URI component; computed once.
    static const QString& emailSubject();
    // The mail's body for a platform text and a version text: trimmed, then encoded as a URI
    // component (every character but letters, digits and - _ . ! ~ * ' ( ) percent-encoded in
    // UTF-8).
    static QString emailBody(const QString& platform, const QString& version);
    // "mailto:" + support address + "?subject=" + subject + "&body=" + body, at most
    // kMaxMailtoLength characters: a longer platform text is shortened, and the body says so.
    static QString mailtoAddress(const QString& platform, const QString& version);
    // What mail programs reliably take as a mailto address.
    static constexpr qsizetype kMaxMailtoLength = 2000;
    static QString encodeURIComponent(const QString& text);

    QCoro::Task<void> fetchLog();

signals:
    void changed();
    void logArrived();

private:
    QString _logContent;
    QString _platform;
    bool _logLoaded = false;
    bool _copied = false;
    QString _errorMessage;
    std::shared_ptr<bool> _alive;
};

} // namespace veltrane
