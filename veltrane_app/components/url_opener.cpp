#include "veltrane_app/components/url_opener.h"

#include "veltrane_shared/exceptions.h"

#include <QDesktopServices>
#include <QJSEngine>
#include <QUrlQuery>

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

QUrl parsed(const QString& address) {
    const QString trimmed = address.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (trimmed.isEmpty() || !url.isValid()) {
        throw GeneralError(QStringLiteral("Cannot open an address that is not a valid URL"));
    }
    return url;
}

void open(const QUrl& url) {
    if (!QDesktopServices::openUrl(url)) {
        throw GeneralError(
            QStringLiteral("The system could not open the address \"%1\"").arg(describe(url)));
    }
}
} // namespace

QUrl checkedBrowserUrl(const QString& address) {
    const QUrl url = parsed(address);
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        refuse(url, QStringLiteral("only http and https addresses are opened"));
    }
    if (url.host().isEmpty()) {
        refuse(url, QStringLiteral("no host"));
    }
    return url;
}

QUrl checkedMailDraftUrl(const QString& address) {
    const QUrl url = parsed(address);
    if (url.scheme().toLower() != QLatin1String("mailto")) {
        refuse(url, QStringLiteral("only mailto addresses are opened as mail"));
    }
    if (url.path().isEmpty()) {
        refuse(url, QStringLiteral("no mail recipient"));
    }
    // Mail programs read further fields from the query, some of them dangerous (a file to
    // attach, hidden copies): only the two our report mail fills in pass.
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        Q_UNUSED(value);
        if (key.compare(QLatin1String("subject"), Qt::CaseInsensitive) != 0 &&
            key.compare(QLatin1String("body"), Qt::CaseInsensitive) != 0) {
            refuse(url, QStringLiteral("a mail may only carry a subject and a body"));
        }
    }
    return url;
}

void openUrlInBrowser(const QString& address) {
    open(checkedBrowserUrl(address));
}

void openMailDraft(const QString& address) {
    open(checkedMailDraftUrl(address));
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
