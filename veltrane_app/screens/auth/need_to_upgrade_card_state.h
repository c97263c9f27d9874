#pragma once

#include "veltrane_i18n/localized_text.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace veltrane {

// The need-to-upgrade card: the two version texts it names and the way to the download page.
class NeedToUpgradeCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The program's version and the latest published one; "unknown" (in the current language)
    // while one is missing.
    Q_PROPERTY(QString currentVersion READ currentVersion NOTIFY changed)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY changed)
    // A download page that could not be opened, as "Error: …"; empty otherwise.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)

public:
    explicit NeedToUpgradeCardState(QObject* parent = nullptr);

    QString currentVersion() const;
    QString latestVersion() const;
    QString errorMessage() const { return _errorMessage.render(); }

    static QString downloadUrl();
    // "unknown", in the current language, for a missing version text.
    static QString versionOrUnknown(const QString& version);

    // "Go to download": the product website's download page in the browser.
    Q_INVOKABLE void goToDownload();

signals:
    void changed();

private:
    LocalizedText _errorMessage;
};

} // namespace veltrane
