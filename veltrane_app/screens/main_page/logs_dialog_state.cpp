#include "veltrane_app/screens/main_page/logs_dialog_state.h"

#include "veltrane_app/components/url_opener.h"
#include "veltrane_client/async.h"
#include "veltrane_client/rpc_client.h"
#include "veltrane_config/config.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"
#include "veltrane_models/version_model.h"
#include "veltrane_shared/exceptions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

namespace veltrane {

LogsDialogState::LogsDialogState(QObject* parent)
    : QObject(parent)
    , _logContent(LocaleSettings::instance().currentTranslations().common.loading)
    , _alive(std::make_shared<bool>(true)) {}

LogsDialogState::~LogsDialogState() {
    *_alive = false;
}

QString LogsDialogState::supportEmail() {
    return Config::SUPPORT_EMAIL;
}

QString LogsDialogState::encodeURIComponent(const QString& text) {
    // QUrl leaves letters, digits and "-._~" as they are; a URI component also keeps "!*'()".
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

const QString& LogsDialogState::emailSubject() {
    static const QString subject = encodeURIComponent(QStringLiteral("Report bug from Ilvex"));
    return subject;
}

QString LogsDialogState::emailBody(const QString& platform, const QString& version) {
    const QString body =
        QStringLiteral("List all steps to reproduce the bugs:\n1. Open Veltrane Ilvex and "
                       "login\n2. ...\n3. ...\n\nEnvironment: ") +
        platform + QStringLiteral("\nVeltrane Ilvex version: ") + version +
        QStringLiteral("\n\nPlease also paste the log below this line. Thank you.\n\n(Paste the "
                       "log here)\n");
    return encodeURIComponent(body.trimmed());
}

QString LogsDialogState::mailtoAddress(const QString& platform, const QString& version) {
    const QString head = QStringLiteral("mailto:") + supportEmail() + QStringLiteral("?subject=") +
                         emailSubject() + QStringLiteral("&body=");
    const QString whole = head + emailBody(platform, version);
    if (whole.size() <= kMaxMailtoLength) {
        return whole;
    }
    // The platform text is the service's and may be of any length; mail programs and the
    // desktop's opener drop or truncate longer addresses, so it is shortened (never inside a
    // character) and the mail says so. The longest prefix that fits is found by halving, as
    // the encoded length grows with the prefix.
    static const QString shortened = QStringLiteral(" [shortened to fit in a mail link]");
    const auto addressWith = [&](qsizetype count) {
        return head + emailBody(platform.left(count) + shortened, version);
    };
    qsizetype low = 0;
    qsizetype high = platform.size();
    while (low < high) {
        const qsizetype middle = low + (high - low + 1) / 2;
        if (addressWith(middle).size() <= kMaxMailtoLength) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    if (low > 0 && platform.at(low - 1).isHighSurrogate()) {
        --low;
    }
    return addressWith(low);
}

QString LogsDialogState::mailtoAddress() const {
    return mailtoAddress(_platform, VeltraneVersion::currentAppVersion().version);
}

void LogsDialogState::load() {
    runDetached(fetchLog(), QStringLiteral("Fetching the service log"));
}

QCoro::Task<void> LogsDialogState::fetchLog() {
    const auto alive = _alive;
    try {
        const ServiceLog log = co_await RPCClient::instance().getServiceLog();
        // The dialog may have been closed while the log was on its way: nothing to show then.
        if (!*alive) {
            co_return;
        }
        _logContent = log.content;
        _platform = log.platform;
        _logLoaded = true;
        Q_EMIT changed();
        Q_EMIT logArrived();
    } catch (...) {
        // "Loading" stays, and is what the clipboard gets; the dialog says why the log is
        // missing instead of seeming to wait for it.
        const QString message = describeException(std::current_exception());
        logger().error(QStringLiteral("Cannot fetch the service log: ") + message);
        if (!*alive) {
            co_return;
        }
        _errorMessage = LocaleSettings::instance().currentTranslations().error.error_message(
            {.message = message});
        Q_EMIT changed();
    }
}

void LogsDialogState::copyToClipboard() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(_logContent);
        _copied = true;
        Q_EMIT changed();
    }
}

void LogsDialogState::openEmail() {
    try {
        openMailDraft(mailtoAddress());
        _errorMessage.clear();
    } catch (const GeneralError& e) {
        logger().error(e.message());
        _errorMessage = LocaleSettings::instance().currentTranslations().error.error_message(
            {.message = e.text().render()});
    }
    Q_EMIT changed();
}

} // namespace veltrane
