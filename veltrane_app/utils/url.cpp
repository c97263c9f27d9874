/*
 * Parses the address strictly, then hands it to the desktop, and logs which of the two steps
 * failed.
 */
#include "veltrane_app/utils/url.h"

#include "veltrane_log/logger.h"

#include <QDesktopServices>
#include <QUrl>

namespace veltrane {

bool openUrlInBrowser(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    // A relative text can be a valid QUrl, so the scheme is checked too.
    if (!parsed.isValid() || parsed.scheme().isEmpty()) {
        logger().error(QStringLiteral("Cannot open an invalid address: ") + url);
        return false;
    }
    if (!QDesktopServices::openUrl(parsed)) {
        logger().error(QStringLiteral("No program could open ") + parsed.toString());
        return false;
    }
    return true;
}

} // namespace veltrane
