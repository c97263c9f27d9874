#pragma once

// The current language's texts for the window: the QML singleton Tr (module Veltrane.I18n).
//
//   import Veltrane.I18n
//   Text { text: Tr.t.common.ok }
//   Text { text: Tr.t.common.version_version({version: "1.0"}) }
//   Text { text: Tr.t.byKey("error.error_message", {message: error}) }
//
// Tr.t is the tree of the current language; it is replaced by another object when the language
// changes, so every binding that reads a text through it is evaluated again at once.

#include "veltrane_i18n/locale_settings.h"
#include "veltrane_i18n/translations_qml.g.h"

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <map>

class QJSEngine;
class QQmlEngine;

namespace veltrane {

class TranslationProvider : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Tr)
    QML_SINGLETON
    // The tree of the current language.
    Q_PROPERTY(veltrane::TranslationsObject* t READ t NOTIFY changed)
    // The current language's code ("de").
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY changed)
    // The current language as a Qt locale (language only).
    Q_PROPERTY(QLocale locale READ locale NOTIFY changed)
    // The supported languages in order, each {code, name} with the language's own name.
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)

public:
    static TranslationProvider& instance();
    // The process-wide instance for QML, owned by C++. Also puts Qt's catalogues for the
    // current language ahead of the one the application engine installs for the system locale.
    static TranslationProvider* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    const Translations& translations() const { return *_tree; }
    AppLocale appLocale() const { return _tree->appLocale(); }
    QLocale locale() const;
    QString languageCode() const { return veltrane::languageCode(appLocale()); }
    TranslationsObject* t();
    QVariantList languages() const;

    // LocaleSettings::setLocaleRaw; returns the code of the language made current.
    Q_INVOKABLE QString setLocaleRaw(const QString& tag);
    // A country's full name in a language (the current one when none is given), for what
    // screen readers speak: `Tr.countryName(code, Tr.languageCode)` follows a change of
    // language. Anything not a country code comes back unchanged.
    Q_INVOKABLE QString countryName(const QString& code, const QString& languageCode = {}) const;
    // A label with its country code read as the country's name (withCountryNames).
    Q_INVOKABLE QString spokenLabel(const QString& label, const QString& languageCode = {}) const;

signals:
    // The tree was replaced by another one (a change of language).
    void changed();

private:
    TranslationProvider();
    void take(const Translations& tree);
    void addEngine(QQmlEngine* engine);

    const Translations* _tree;
    std::map<const Translations*, TranslationsObject*> _objects;
    std::vector<QPointer<QQmlEngine>> _engines;
};

namespace i18n_detail {

// Calls a parameterised text from QML. A wrong call is logged and raised as a JavaScript error
// in the engine that made it, and gives an empty text.
QString formatForQml(const QObject* caller, const ParamText& text, const QVariantMap& values,
                     const char* key);
// A lookup by key from QML: the text, or an invalid QVariant (undefined) for a non-key; wrong
// values are handled as in formatForQml.
QVariant lookupForQml(const QObject* caller, const Translations& tree, const QString& key,
                      const QVariantMap& values);

} // namespace i18n_detail

} // namespace veltrane
