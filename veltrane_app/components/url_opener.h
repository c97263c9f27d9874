#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace veltrane {

// Hands a web address to the system's URL opener, which shows it in the default browser.
//
// Only http and https addresses with a host are passed on. Addresses come from the service and
// the platform (the single sign-on page, an organisation service's local address); any other
// scheme would let such an address start programs of the service's choosing: file: and custom
// protocol handlers, and mailto: too, whose fields can make a mail program attach a file
// ("?attach=/home/me/.ssh/id_rsa") to a mail the user sends without looking twice.
//
// Throws GeneralError when the address is refused or the opener fails; its text() says why in
// the user's language, its message() in English for the log.
void openUrlInBrowser(const QString& address);

// Checks an address for openUrlInBrowser; returns the parsed URL or throws GeneralError.
QUrl checkedBrowserUrl(const QString& address);

// Opens the program's own mail in the mail program: a "mailto:" address with a recipient and
// no fields but a subject and a body. Only for addresses the program makes itself (the report
// mail to support), never for one that came from the service. Throws GeneralError like
// openUrlInBrowser.
void openMailDraft(const QString& address);

// Checks an address for openMailDraft; returns the parsed URL or throws GeneralError.
QUrl checkedMailDraftUrl(const QString& address);

// openUrlInBrowser for QML: `UrlOpener.openUrlInBrowser(url)` throws a JavaScript Error on
// failure. Web addresses only, like its C++ namesake.
class UrlOpener : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE void openUrlInBrowser(const QString& address);
};

} // namespace veltrane
