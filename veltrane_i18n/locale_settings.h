#pragma once

// Which language is current: matching a language tag or the system locale against the five
// languages, the five translation trees, and Qt's own translations of its built-in texts.

#include "veltrane_i18n/translations.g.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <span>

class QTranslator;

namespace veltrane {

// The parts of a locale that language matching compares. An absent part is an empty string.
struct LocaleParts {
    QString language;
    QString script;
    QString country;

    bool operator==(const LocaleParts&) const = default;
};

// The parts of a supported language: its code; no script, no country.
LocaleParts localeParts(AppLocale locale);

// The language's own name as shown in the change-language dialog ("Deutsch"); a code that is
// none of the supported languages is shown as the code itself.
QString nativeLanguageName(const QString& languageCode);

class AppLocaleUtils {
public:
    static const AppLocaleUtils& instance();

    // The language used when nothing else matches.
    AppLocale baseLocale() const { return AppLocale::en; }
    // All supported languages, in order.
    std::span<const AppLocale> locales() const { return kAppLocales; }
    // The supported languages as Qt locales (language only), in order.
    QList<QLocale> supportedLocales() const;

    // The supported language that best matches the operating system's locale.
    AppLocale findDeviceLocale() const;
    // The language, script and country codes of a Qt locale, as Qt reports them today (a
    // retired code such as "iw" already reads "he").
    static LocaleParts partsOf(const QLocale& locale);
    // Matches parts against the supported languages: an exact match first, then the only (or
    // the first, preferring the same country) language with that code, then a language of that
    // country, then the base language.
    AppLocale match(const LocaleParts& parts) const;
    // Splits a whole language tag ("de", "de-CH", "de_Latn_DE", "pt-BR") into its parts; nothing
    // when the tag is not of that form (upper-case language, blanks, a trailing line break).
    static std::optional<LocaleParts> parseTag(const QString& tag);
    // parseTag, then match; the base language for a tag of another form.
    AppLocale matchTag(const QString& tag) const;

private:
    AppLocaleUtils() = default;
};

// The program-wide language choice. Holds the five trees (each built on its first use) and the
// current language. All of it is used on the UI thread only.
//
// Persisting the choice is the caller's business: connect to localeChanged, or write the
// preference where the user picks a language. Nothing here reads or writes preferences.
class LocaleSettings : public QObject {
    Q_OBJECT

public:
    static LocaleSettings& instance();
    ~LocaleSettings() override;

    const AppLocaleUtils& utils() const { return AppLocaleUtils::instance(); }

    // The current language; English before any language was set.
    AppLocale currentLocale() const { return _current.value_or(AppLocale::en); }
    // Whether a language was set yet (before that the current language is "und").
    bool isLocaleSet() const { return _current.has_value(); }
    // The tree of the current language. Screens read their texts from it.
    const Translations& currentTranslations() const { return translations(currentLocale()); }
    const Translations& translations(AppLocale locale) const;
    // Following the operating system's locale while running is not supported: always false.
    bool useDeviceLocale() const { return false; }

    // Turns a language tag into a supported language (AppLocaleUtils::matchTag), makes it
    // current and returns it.
    AppLocale setLocaleRaw(const QString& tag);
    // Makes a language current and returns it. Setting the language that is already current
    // does nothing; another one is stored, Qt's own translations follow it, and localeChanged
    // is emitted.
    AppLocale setLocale(AppLocale locale);

    // The finished text of a dotted key in the current language ("error.error_message" with
    // {{"message", ...}}). Throws TextLookupError for a string that is no key or for wrong
    // parameters: keys are constants of the calling code.
    QString translate(QAnyStringView key, const QVariantMap& values = {}) const;

    // The Qt catalogue files in use for Qt's own texts (empty before a language was set or
    // when they could not be loaded).
    QStringList qtTranslationFiles() const { return _qtFiles; }
    // Installs Qt's catalogues for the current language again, so that they are searched before
    // any catalogue installed since (QQmlApplicationEngine installs one for the system locale).
    void reinstallQtTranslations();
    // Whether Qt's own catalogues follow the language (the default). A program that shows none
    // of Qt's texts, such as the command line, turns this off before it sets a language.
    void setQtCataloguesWanted(bool wanted) { _qtWanted = wanted; }

signals:
    void localeChanged(veltrane::AppLocale locale);

private:
    LocaleSettings();
    void loadQtTranslations(AppLocale locale);
    void installQtTranslations();
    void removeQtTranslations();

    mutable std::array<std::unique_ptr<Translations>, kAppLocales.size()> _trees;
    std::optional<AppLocale> _current;
    std::vector<std::unique_ptr<QTranslator>> _qtTranslators;
    QStringList _qtFiles;
    bool _qtInstalled = false;
    bool _qtWanted = true;
};

} // namespace veltrane
