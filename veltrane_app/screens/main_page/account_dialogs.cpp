/*
 * Opens the account dialogs over the calling screen's window and applies a language choice. The
 * logs, settings and restart dialogs go through openDialog, which compiles a bundled QML file and
 * hands the component to Dialogs. The language dialog is instead a generic select dialog whose
 * callback leads back to chooseLanguage. Language options, the preselected entry and the chosen
 * entry are all positions in AppLocaleUtils' locales(), so the three must keep walking that list
 * in the same order.
 */
#include "veltrane_app/screens/main_page/account_dialogs.h"

#include "veltrane_app/components/dialogs.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"
#include "veltrane_runtime/preferences.h"

#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

namespace veltrane {

// Created on first use and never deleted, so the object outlives each QML engine and the static
// objects destroyed at exit.
AccountDialogs& AccountDialogs::instance() {
    static AccountDialogs* dialogs = new AccountDialogs();
    return *dialogs;
}

// The QML engine would otherwise take ownership of what a singleton factory returns and delete it
// on shutdown, leaving instance() dangling.
AccountDialogs* AccountDialogs::create(QQmlEngine*, QJSEngine*) {
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

// Climbs while the parent still has a QML context. For button → page → root → the window's content
// item, which C++ made and which has no context, the result is root. A null context gives null.
QQuickItem* AccountDialogs::dialogHost(QQuickItem* context) {
    QQuickItem* host = context;
    while (host && host->parentItem() && qmlContext(host->parentItem())) {
        host = host->parentItem();
    }
    return host;
}

// Returns the opened dialog, or null when the context is missing, its item has no engine, the file
// does not compile or Dialogs opens nothing.
QObject* AccountDialogs::openDialog(QQuickItem* context, const QString& file,
                                    const QVariantMap& properties) {
    context = dialogHost(context);
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine) {
        logger().error(QStringLiteral("Cannot open the dialog %1 without a screen").arg(file));
        return nullptr;
    }
    // The engine keeps what it compiled: making the component per opening is cheap.
    auto* component = new QQmlComponent(
        engine, QUrl(QStringLiteral("qrc:/Veltrane/App/qml/dialogs/") + file), engine);
    // A qrc file is compiled synchronously, so the component is either ready or in error here; no
    // loading state has to be awaited.
    if (component->isError()) {
        logger().error(
            QStringLiteral("Cannot make the dialog %1: %2").arg(file, component->errorString()));
        component->deleteLater();
        return nullptr;
    }
    QObject* modal = Dialogs::instance().openModal(context, component, properties);
    if (modal) {
        // The engine is the component's first parent. Moving it under the dialog frees it together
        // with the dialog instead of keeping one more per opening until the engine goes.
        component->setParent(modal);
    } else {
        component->deleteLater();
    }
    return modal;
}

QObject* AccountDialogs::showLogsDialog(QQuickItem* context) {
    return openDialog(context, QStringLiteral("LogsDialog.qml"));
}

QObject* AccountDialogs::showSettingsDialog(QQuickItem* context) {
    return openDialog(context, QStringLiteral("SettingsDialog.qml"));
}

QObject* AccountDialogs::showRestartDialog(QQuickItem* context, const QVariantMap& config) {
    // Opened over the settings dialog, but not owned by it.
    return openDialog(context, QStringLiteral("RestartDialog.qml"),
                      {{QStringLiteral("config"), config}});
}

QStringList AccountDialogs::languageOptions() {
    QStringList options;
    for (const AppLocale locale : AppLocaleUtils::instance().locales()) {
        options << nativeLanguageName(languageCode(locale));
    }
    return options;
}

// Locales are compared by their language code; -1 means that none matches, so no option is the
// current one.
int AccountDialogs::currentLanguageIndex() {
    const QString current = languageCode(LocaleSettings::instance().currentLocale());
    const auto locales = AppLocaleUtils::instance().locales();
    for (std::size_t i = 0; i < locales.size(); ++i) {
        if (languageCode(locales[i]) == current) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QObject* AccountDialogs::showChangeLanguageDialog(QQuickItem* context) {
    context = dialogHost(context);
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine) {
        logger().error(QStringLiteral("Cannot open the language dialog without a screen"));
        return nullptr;
    }
    // Handed to JavaScript below: it must stay ours, not the garbage collector's.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    // The outer function is called once with the wrapped object and returns a closure over it.
    // Picking entry 2 then runs dialogs.chooseLanguage(2).
    const QJSValue callback =
        engine
            ->evaluate(QStringLiteral(
                "(function(dialogs) { return function(index) { dialogs.chooseLanguage(index) } })"))
            .call({engine->newQObject(this)});
    QJSValue options = engine->newArray(static_cast<uint>(languageOptions().size()));
    const QStringList names = languageOptions();
    for (int i = 0; i < names.size(); ++i) {
        options.setProperty(static_cast<quint32>(i), names[i]);
    }
    return Dialogs::instance().showSelectDialog(
        context, callback, options,
        LocaleSettings::instance().currentTranslations().common.change_language,
        currentLanguageIndex());
}

void AccountDialogs::chooseLanguage(int index) {
    const auto locales = AppLocaleUtils::instance().locales();
    // An index outside the list returns here, before the current or the stored language is touched
    // and without a languageChosen signal.
    if (index < 0 || static_cast<std::size_t>(index) >= locales.size()) {
        return;
    }
    const QString code = languageCode(locales[static_cast<std::size_t>(index)]);
    LocaleSettings::instance().setLocaleRaw(code);
    VeltranePreferences::setLanguage(code);
    // Every text of the window is a binding on the current catalogue and follows at once; the
    // signal marks the moment the new language is on screen.
    QTimer::singleShot(50, this, &AccountDialogs::languageChosen);
}

} // namespace veltrane
