#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace veltrane {

// Hands an address to the system's URL opener: the default browser for web pages, the mail
// program for "mailto:" links.
//
// Only http, https and mailto addresses are passed on. Addresses come from the service and the
// platform (the single sign-on page, an organisation service's local address); other schemes
// (file:, custom protocol handlers) would let such an address start arbitrary programs.
//
// Throws GeneralError when the address is refused or the opener fails.
void openUrlInBrowser(const QString& address);

// Checks an address for openUrlInBrowser; returns the parsed URL or throws GeneralError.
QUrl checkedBrowserUrl(const QString& address);

// The same for QML: `UrlOpener.openUrlInBrowser(url)` throws a JavaScript Error on failure.
class UrlOpener : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE void openUrlInBrowser(const QString& address);
};

} // namespace veltrane
