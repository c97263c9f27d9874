/*
 * Reduces a language tag or the system locale to language, script and country, picks the closest
 * supported language and keeps it as the program's choice. Tags pass through parseTag and system
 * locales through partsOf; both end in match. setLocale stores the result, exchanges Qt's own
 * translators and then emits localeChanged. Text lookups go through translations, which builds a
 * language's tree when it is first asked for.
 */
#include "veltrane_i18n/locale_settings.h"

#include "veltrane_log/logger.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <algorithm>

namespace veltrane {

LocaleParts localeParts(AppLocale locale) {
    return {languageCode(locale), QString(), QString()};
}

QString nativeLanguageName(const QString& languageCode) {
    static const std::array<std::pair<const char*, const char*>, 5> names{{
        {"en", "English"},
        {"de", "Deutsch"},
        {"es", "Español"},
        {"fr", "Français"},
        {"it", "Italiano"},
    }};
    for (const auto& [code, name] : names) {
        if (languageCode == QLatin1StringView(code)) {
            return QString::fromUtf8(name);
        }
    }
    return languageCode;
}

// ---------------------------------------------------------------------------------------------

const AppLocaleUtils& AppLocaleUtils::instance() {
    static const AppLocaleUtils utils;
    return utils;
}

QList<QLocale> AppLocaleUtils::supportedLocales() const {
    QList<QLocale> result;
    for (AppLocale locale : locales()) {
        result << QLocale(QLocale::codeToLanguage(languageCode(locale)));
    }
    return result;
}

LocaleParts AppLocaleUtils::partsOf(const QLocale& locale) {
    // "Any" values and the C language leave their part empty. A German system can come out as
    // {"de", "Latn", "DE"}, which match then finds by its language, not as an exact match.
    LocaleParts parts;
    // Qt keeps languages and countries as enumerations and gives today's code for each, so
    // retired codes (iw, in, ji, DD, ...) come out replaced (he, id, yi, DE).
    if (locale.language() != QLocale::AnyLanguage && locale.language() != QLocale::C) {
        parts.language = QLocale::languageToCode(locale.language());
    }
    if (locale.script() != QLocale::AnyScript) {
        parts.script = QLocale::scriptToCode(locale.script());
    }
    if (locale.territory() != QLocale::AnyTerritory) {
        parts.country = QLocale::territoryToCode(locale.territory());
    }
    return parts;
}

AppLocale AppLocaleUtils::findDeviceLocale() const {
    return match(partsOf(QLocale::system()));
}

AppLocale AppLocaleUtils::match(const LocaleParts& parts) const {
    // Supported languages have an empty script and country, so only a bare code such as "de"
    // matches here; "de-CH" goes on to the comparison by language.
    for (AppLocale locale : locales()) {
        if (localeParts(locale) == parts) {
            return locale;
        }
    }
    std::vector<AppLocale> sameLanguage;
    for (AppLocale locale : locales()) {
        if (localeParts(locale).language == parts.language) {
            sameLanguage.push_back(locale);
        }
    }
    if (sameLanguage.size() == 1) {
        return sameLanguage.front();
    }
    if (!sameLanguage.empty()) {
        for (AppLocale locale : sameLanguage) {
            if (localeParts(locale).country == parts.country) {
                return locale;
            }
        }
        return sameLanguage.front();
    }
    // Reached when no supported language has the code. "pt-BR" finds no entry with the country
    // "BR" and ends at the base language.
    for (AppLocale locale : locales()) {
        if (localeParts(locale).country == parts.country) {
            return locale;
        }
    }
    return baseLocale();
}

std::optional<LocaleParts> AppLocaleUtils::parseTag(const QString& tag) {
    // language[-Script][-REGION], "-" or "_" between the parts: a language of 2 or 3 small
    // letters, a script of 4 letters, a region of 2 capitals or 3 digits. Read by hand: it is
    // read at every start, and a regular expression would load and compile its engine for it.
    const auto all = [](QStringView part, qsizetype minimum, qsizetype maximum, auto accepts) {
        return part.size() >= minimum && part.size() <= maximum &&
               std::all_of(part.begin(), part.end(), accepts);
    };
    const auto small = [](QChar c) { return c >= u'a' && c <= u'z'; };
    const auto capital = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    const auto letter = [&](QChar c) { return small(c) || capital(c); };
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };

    QList<QStringView> parts;
    qsizetype start = 0;
    // Runs one step past the last character, so that the end of the tag closes the last part as a
    // separator would; the size is tested first because tag[i] must not be read there. An empty
    // tag still gives one empty part, so parts[0] below exists.
    for (qsizetype i = 0; i <= tag.size(); ++i) {
        if (i == tag.size() || tag[i] == u'-' || tag[i] == u'_') {
            parts.append(QStringView(tag).mid(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() > 3 || !all(parts[0], 2, 3, small)) {
        return std::nullopt;
    }
    LocaleParts result{parts[0].toString(), QString(), QString()};
    // Index of the first part not yet used. "de_Latn_DE" moves it from 1 to 2 to 3; in "de-DE" the
    // script test fails without moving it, and "DE" is taken as the region.
    qsizetype next = 1;
    if (next < parts.size() && all(parts[next], 4, 4, letter)) {
        result.script = parts[next++].toString();
    }
    if (next < parts.size() &&
        (all(parts[next], 2, 2, capital) || all(parts[next], 3, 3, digit))) {
        result.country = parts[next++].toString();
    }
    // A part left over rejects the whole tag: "de-DE-Latn" stops at 2 of 3 parts, and "de-" stops
    // at its empty second part.
    if (next != parts.size()) {
        return std::nullopt;
    }
    return result;
}

AppLocale AppLocaleUtils::matchTag(const QString& tag) const {
    const auto parts = parseTag(tag);
    return parts ? match(*parts) : baseLocale();
}

// ---------------------------------------------------------------------------------------------

LocaleSettings& LocaleSettings::instance() {
    static LocaleSettings* settings = new LocaleSettings; // kept for the life of the process
    return *settings;
}

LocaleSettings::LocaleSettings() = default;

LocaleSettings::~LocaleSettings() {
    removeQtTranslations();
}

const Translations& LocaleSettings::translations(AppLocale locale) const {
    // The enum value is the index, so it must be below kAppLocales.size(). A filled slot is not
    // replaced, so returned references stay valid as long as this object lives.
    std::unique_ptr<Translations>& tree = _trees[static_cast<size_t>(locale)];
    if (!tree) {
        tree = buildTranslations(locale);
    }
    return *tree;
}

AppLocale LocaleSettings::setLocaleRaw(const QString& tag) {
    return setLocale(utils().matchTag(tag));
}

AppLocale LocaleSettings::setLocale(AppLocale locale) {
    // An empty optional equals no language, so the first call goes through even for English, which
    // currentLocale already reports by then.
    if (_current == locale) {
        return locale;
    }
    _current = locale;
    if (_qtWanted) {
        loadQtTranslations(locale);
    }
    // Emitted last, so that a slot reading the current tree or Qt's own texts already gets the new
    // language.
    emit localeChanged(locale);
    return locale;
}

QString LocaleSettings::translate(QAnyStringView key, const QVariantMap& values) const {
    const TranslationEntry entry = currentTranslations()[key];
    if (entry.isNull()) {
        throw TextLookupError(QStringLiteral("'%1' is not a text key").arg(key.toString()));
    }
    try {
        return entry(values);
    } catch (const TextLookupError& e) {
        throw TextLookupError(QStringLiteral("%1: %2").arg(key.toString(), e.message()));
    }
}

// Qt's catalogues: qtbase (standard buttons, dialogs, errors of Qt's own classes) is required;
// qtdeclarative (Qt Quick's texts) is used where the system has it for the language.
void LocaleSettings::loadQtTranslations(AppLocale locale) {
    const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    std::vector<std::unique_ptr<QTranslator>> loaded;
    QStringList files;
    for (const char* catalogue : {"qtbase", "qtdeclarative"}) {
        const QString name = QLatin1StringView(catalogue) + u'_' + languageCode(locale);
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(name, directory)) {
            files << translator->filePath();
            loaded.push_back(std::move(translator));
        } else if (QLatin1StringView(catalogue) == QLatin1StringView("qtbase")) {
            logger().error(QStringLiteral("Qt's texts stay untranslated: cannot load %1.qm from %2")
                               .arg(name, directory));
        }
    }
    // Removal walks _qtTranslators, so it must come before the assignment that destroys the old
    // translators. When nothing could be loaded, the old ones still go and the list ends up empty.
    removeQtTranslations();
    _qtTranslators = std::move(loaded);
    _qtFiles = files;
    installQtTranslations();
}

void LocaleSettings::installQtTranslations() {
    // Without an application object there is nothing to install into yet; the catalogues are
    // kept and installed by reinstallQtTranslations once there is one.
    if (!QCoreApplication::instance()) {
        return;
    }
    // Qt searches the translator installed last first, so qtdeclarative comes before qtbase. Qt
    // does not take ownership; _qtTranslators has to keep them alive while they are installed.
    for (const auto& translator : _qtTranslators) {
        QCoreApplication::installTranslator(translator.get());
    }
    _qtInstalled = true;
}

void LocaleSettings::removeQtTranslations() {
    // When the application object is already gone there is nothing to remove from, and just the
    // flag is cleared.
    if (_qtInstalled && QCoreApplication::instance()) {
        for (const auto& translator : _qtTranslators) {
            QCoreApplication::removeTranslator(translator.get());
        }
    }
    _qtInstalled = false;
}

void LocaleSettings::reinstallQtTranslations() {
    // Removing first keeps a translator from being listed twice; installing again then puts it
    // ahead of those added in the meantime.
    removeQtTranslations();
    installQtTranslations();
}

} // namespace veltrane
