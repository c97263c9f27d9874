#include "veltrane_app/components/url_opener.h"

#include "veltrane_shared/exceptions.h"

#include <QDesktopServices>
#include <QJSEngine>

namespace veltrane {

namespace {
// Addresses may carry a session or a prepared mail body in their query: errors name only the
// part before it.
QString describe(const QUrl& url) {
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

[[noreturn]] void refuse(const QUrl& url, const QString& why) {
    throw GeneralError(
        QStringLiteral("Cannot open the address \"%1\": %2").arg(describe(url), why));
}
} // namespace

QUrl checkedBrowserUrl(const QString& address) {
    const QString trimmed = address.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (trimmed.isEmpty() || !url.isValid()) {
        throw GeneralError(QStringLiteral("Cannot open an address that is not a valid URL"));
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) {
        if (url.path().isEmpty()) {
            refuse(url, QStringLiteral("no mail recipient"));
        }
        return url;
    }
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        refuse(url, QStringLiteral("only http, https and mailto addresses are opened"));
    }
    if (url.host().isEmpty()) {
        refuse(url, QStringLiteral("no host"));
    }
    return url;
}

void openUrlInBrowser(const QString& address) {
    const QUrl url = checkedBrowserUrl(address);
    if (!QDesktopServices::openUrl(url)) {
        throw GeneralError(
            QStringLiteral("The system could not open the address \"%1\"").arg(describe(url)));
    }
}

void UrlOpener::openUrlInBrowser(const QString& address) {
    try {
        veltrane::openUrlInBrowser(address);
    } catch (const GeneralError& e) {
        if (QJSEngine* engine = qjsEngine(this)) {
            engine->throwError(e.message());
        }
    }
}

} // namespace veltrane
