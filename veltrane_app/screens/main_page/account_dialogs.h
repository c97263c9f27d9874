#pragma once

#include <QObject>
#include <QQuickItem>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <chrono>

class QQmlEngine;
class QJSEngine;

namespace veltrane {

// The account dialogs, opened from any screen: `AccountDialogs.showSettingsDialog(this)`. The
// argument is any item of the calling screen; the dialog opens in its window.
class AccountDialogs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The change-language dialog's options: each supported language by its own name.
    Q_PROPERTY(QStringList languageOptions READ languageOptions CONSTANT)
    // The option of the current language.
    Q_PROPERTY(int currentLanguageIndex READ currentLanguageIndex NOTIFY languageChosen)

public:
    static AccountDialogs& instance();
    static AccountDialogs* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE QObject* showLogsDialog(QQuickItem* context);
    Q_INVOKABLE QObject* showSettingsDialog(QQuickItem* context);
    Q_INVOKABLE QObject* showChangeLanguageDialog(QQuickItem* context);
    // The settings dialog's restart request for new settings of the service ({logLevel,
    // sdkNodePort}, see SettingsContentState).
    Q_INVOKABLE QObject* showRestartDialog(QQuickItem* context, const QVariantMap& config);

    // The item to open a dialog from on behalf of `context`: the outermost item of its window
    // that QML made. A dialog takes the QML context of the item it is opened from, and a screen
    // can go (the link was lost, the route changed) while its dialog is still closing.
    Q_INVOKABLE static QQuickItem* dialogHost(QQuickItem* context);

    static QStringList languageOptions();
    static int currentLanguageIndex();
    // A choice in the change-language dialog: the language becomes current and is stored as
    // the user's preference.
    Q_INVOKABLE void chooseLanguage(int index);

signals:
    // After a choice, once the window has drawn the new language.
    void languageChosen();

private:
    AccountDialogs() = default;
    QObject* openDialog(QQuickItem* context, const QString& file,
                        const QVariantMap& properties = {});
};

} // namespace veltrane
