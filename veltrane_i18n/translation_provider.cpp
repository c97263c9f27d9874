#include "veltrane_i18n/translation_provider.h"

#include "veltrane_i18n/country_names.h"

#include "veltrane_log/logger.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QQmlEngine>
#include <QTranslator>

namespace veltrane {

TranslationProvider& TranslationProvider::instance() {
    static TranslationProvider* provider = new TranslationProvider; // kept for the process
    return *provider;
}

TranslationProvider::TranslationProvider()
    : _tree(&LocaleSettings::instance().currentTranslations()) {
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this,
            [this](AppLocale locale) { take(LocaleSettings::instance().translations(locale)); });
}

TranslationProvider* TranslationProvider::create(QQmlEngine* qmlEngine, QJSEngine*) {
    auto* provider = &instance();
    QJSEngine::setObjectOwnership(provider, QJSEngine::CppOwnership);
    if (qmlEngine) {
        // QQmlApplicationEngine installs Qt's catalogue for the system locale when it starts.
        // Left in place it would translate whatever ours leaves untranslated (all of English,
        // for a start) into the system's language, so it goes, and ours is searched first.
        if (QCoreApplication::instance()) {
            for (auto* translator :
                 qmlEngine->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
                QCoreApplication::removeTranslator(translator);
            }
        }
        LocaleSettings::instance().reinstallQtTranslations();
        provider->addEngine(qmlEngine);
    }
    return provider;
}

void TranslationProvider::addEngine(QQmlEngine* engine) {
    std::erase_if(_engines, [](const QPointer<QQmlEngine>& e) { return e.isNull(); });
    for (const auto& known : _engines) {
        if (known == engine) {
            return;
        }
    }
    _engines.emplace_back(engine);
}

QLocale TranslationProvider::locale() const {
    return QLocale(QLocale::codeToLanguage(languageCode()));
}

TranslationsObject* TranslationProvider::t() {
    auto& object = _objects[_tree];
    if (!object) {
        object = new TranslationsObject(*_tree, this);
    }
    return object;
}

QVariantList TranslationProvider::languages() const {
    QVariantList result;
    for (AppLocale locale : AppLocaleUtils::instance().locales()) {
        const QString code = veltrane::languageCode(locale);
        result << QVariantMap{{QStringLiteral("code"), code},
                              {QStringLiteral("name"), nativeLanguageName(code)}};
    }
    return result;
}

void TranslationProvider::take(const Translations& tree) {
    // Only another tree is news; the same tree again changes nothing on screen.
    if (&tree == _tree) {
        return;
    }
    _tree = &tree;
    emit changed();
    // Texts bound through qsTr (Qt Quick's own, and any of ours) follow Qt's catalogues.
    std::erase_if(_engines, [](const QPointer<QQmlEngine>& e) { return e.isNull(); });
    for (const auto& engine : _engines) {
        engine->retranslate();
    }
}

QString TranslationProvider::setLocaleRaw(const QString& tag) {
    return veltrane::languageCode(LocaleSettings::instance().setLocaleRaw(tag));
}

namespace i18n_detail {

namespace {

void raiseInQml(const QObject* caller, const QString& message) {
    logger().error(QStringLiteral("[i18n] ") + message);
    if (auto* engine = qjsEngine(caller)) {
        engine->throwError(QJSValue::TypeError, message);
    }
}

} // namespace

QString formatForQml(const QObject* caller, const ParamText& text, const QVariantMap& values,
                     const char* key) {
    try {
        return text.formatNamed(values);
    } catch (const TextLookupError& e) {
        raiseInQml(caller, QStringLiteral("%1: %2").arg(QLatin1StringView(key), e.message()));
        return {};
    }
}

QVariant lookupForQml(const QObject* caller, const Translations& tree, const QString& key,
                      const QVariantMap& values) {
    const TranslationEntry entry = tree[key];
    if (entry.isNull()) {
        return {};
    }
    try {
        return entry(values);
    } catch (const TextLookupError& e) {
        raiseInQml(caller, QStringLiteral("%1: %2").arg(key, e.message()));
        return {};
    }
}

} // namespace i18n_detail

QString TranslationProvider::countryName(const QString& code, const QString& languageCode) const {
    return veltrane::countryName(code, languageCode.isEmpty() ? this->languageCode() : languageCode);
}

QString TranslationProvider::spokenLabel(const QString& label, const QString& languageCode) const {
    return withCountryNames(label, languageCode.isEmpty() ? this->languageCode() : languageCode);
}

} // namespace veltrane

// The meta-object code here rather than in the library's shared moc unit: a program that uses
// the catalogue without QML (the command line) then links no QML.
#include "moc_translation_provider.cpp"
