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

// `why` is the catalogue key of the reason.
[[noreturn]] void refuse(const QUrl& url, const char* why) {
    throw GeneralError(
        LocalizedText::fromKey(QStringLiteral("error.cannot_open_the_address_address_reason"),
                               {{"address", describe(url)},
                                {"reason", LocalizedText::fromKey(QString::fromLatin1(why))}}));
}

QUrl parsed(const QString& address) {
    const QString trimmed = address.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (trimmed.isEmpty() || !url.isValid()) {
        throw GeneralError(LocalizedText::fromKey(
            QStringLiteral("error.cannot_open_an_address_that_is_not_a_valid_url")));
    }
    return url;
}

void open(const QUrl& url) {
    if (!QDesktopServices::openUrl(url)) {
        throw GeneralError(LocalizedText::fromKey(
            QStringLiteral("error.the_system_could_not_open_the_address_address"),
            {{"address", describe(url)}}));
    }
}
} // namespace

QUrl checkedBrowserUrl(const QString& address) {
    const QUrl url = parsed(address);
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        refuse(url, "error.only_http_and_https_addresses_are_opened");
    }
    if (url.host().isEmpty()) {
        refuse(url, "error.no_host");
    }
    return url;
}

QUrl checkedMailDraftUrl(const QString& address) {
    const QUrl url = parsed(address);
    if (url.scheme().toLower() != QLatin1String("mailto")) {
        refuse(url, "error.only_mailto_addresses_are_opened_as_mail");
    }
    if (url.path().isEmpty()) {
        refuse(url, "error.no_mail_recipient");
    }
    // Mail programs read further fields from the query, some of them dangerous (a file to
    // attach, hidden copies): only the two our report mail fills in pass.
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        Q_UNUSED(value);
        if (key.compare(QLatin1String("subject"), Qt::CaseInsensitive) != 0 &&
            key.compare(QLatin1String("body"), Qt::CaseInsensitive) != 0) {
            refuse(url, "error.a_mail_may_only_carry_a_subject_and_a_body");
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
            engine->throwError(e.text().render());
        }
    }
}

} // namespace veltrane
