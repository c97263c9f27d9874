// Choosing the language: tags and system locales matched against the five languages, the
// current language and its announcements, and Qt's own texts following the choice.

#include "veltrane_i18n/locale_settings.h"
#include "veltrane_i18n/translation_provider.h"

#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QSignalSpy>
#include <QTest>

// Drives the process-wide LocaleSettings object through tags, Qt locales and direct choices, and
// checks what it and TranslationProvider then report. Qt Test runs the slots in the order they are
// declared and they share that object, so a language set in one test is still current in the next.
// Tests that depend on the current language therefore set their own start, except the first, which
// needs the untouched state. The system locale is checked in a child process, and the QML case
// needs the plugin imported here for its import of Veltrane.I18n.
Q_IMPORT_QML_PLUGIN(Veltrane_I18nPlugin)

using namespace veltrane;

namespace {

// Asks the installed translators for a text of Qt's own, not one from our trees. Without a
// matching translation, translate() returns the source text "Cancel", so English reads the same
// with or without a catalogue.
QString qtCancel() {
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}

} // namespace

class TestLocaleSettings : public QObject {
    Q_OBJECT

private slots:
    // Runs first: nothing has chosen a language in this process yet.
    void beforeAnyChoiceTheLanguageReadsAsEnglish() {
        auto& settings = LocaleSettings::instance();
        // Checked next to currentLocale() because the two must stay distinguishable: English is
        // reported as a fallback while no choice has been recorded.
        QVERIFY(!settings.isLocaleSet());
        QCOMPARE(settings.currentLocale(), AppLocale::en);
        QCOMPARE(settings.currentTranslations().appLocale(), AppLocale::en);
        QCOMPARE(settings.currentTranslations().common.cancel, QStringLiteral("Cancel"));
        // No Qt catalogue is listed until a language is chosen; qtTextsFollowTheLanguage expects
        // one even for English.
        QVERIFY(settings.qtTranslationFiles().isEmpty());
        QVERIFY(!settings.useDeviceLocale());
    }

    // Two ways lead to English here: a well-formed tag for another language, such as pt-BR, and a
    // malformed tag, even if it starts with a supported code.
    void tags_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<AppLocale>("expected");

        QTest::newRow("de") << "de" << AppLocale::de;
        QTest::newRow("de-CH") << "de-CH" << AppLocale::de;
        QTest::newRow("de_AT") << "de_AT" << AppLocale::de;
        QTest::newRow("de-Latn-DE") << "de-Latn-DE" << AppLocale::de;
        QTest::newRow("pt-BR") << "pt-BR" << AppLocale::en;
        QTest::newRow("en-US") << "en-US" << AppLocale::en;
        QTest::newRow("und") << "und" << AppLocale::en;
        // Letter case counts: "DE" is not read as "de" but falls back to English.
        QTest::newRow("DE (upper case)") << "DE" << AppLocale::en;
        QTest::newRow("empty") << "" << AppLocale::en;
        QTest::newRow("xx") << "xx" << AppLocale::en;
        QTest::newRow("fr") << "fr" << AppLocale::fr;
        QTest::newRow("it_IT") << "it_IT" << AppLocale::it;
        QTest::newRow("es-419") << "es-419" << AppLocale::es;
        // The malformed country spoils the whole tag; the usable "de" in front of it is not
        // salvaged.
        QTest::newRow("lower-case country") << "de-ch" << AppLocale::en;
        QTest::newRow("script without country") << "fr_latn" << AppLocale::fr;
        // Guards the end of the match: in a regular expression, $ also matches just before a final
        // line break, which would let this tag through as German.
        QTest::newRow("trailing line break") << "de\n" << AppLocale::en;
        QTest::newRow("leading blank") << " de" << AppLocale::en;
        // Three letters can be a language, as "gsw" in tagParts shows, but four cannot.
        QTest::newRow("four-letter language") << "deut" << AppLocale::en;
        QTest::newRow("country twice") << "de-DE-AT" << AppLocale::en;
    }

    void tags() {
        QFETCH(QString, tag);
        QFETCH(AppLocale, expected);
        auto& settings = LocaleSettings::instance();
        // Start from another language, so that a wrong answer cannot hide behind the last one.
        settings.setLocale(expected == AppLocale::it ? AppLocale::es : AppLocale::it);
        // An unmatched tag moves the setting to English instead of leaving it alone: "xx" starts
        // from Italian here and must end at en in the return value, the setting and the tree.
        QCOMPARE(settings.setLocaleRaw(tag), expected);
        QCOMPARE(settings.currentLocale(), expected);
        QCOMPARE(settings.currentTranslations().appLocale(), expected);
    }

    // The parser only splits a tag and knows nothing of the supported languages, so "gsw" and
    // "zh_hant" parse although no tree exists for them.
    void tagParts() {
        using Parts = LocaleParts;
        QCOMPARE(AppLocaleUtils::parseTag("de-Latn-DE"), std::optional(Parts{"de", "Latn", "DE"}));
        // Hyphen and underscore both separate. An absent part is an empty string, and three digits
        // count as a country.
        QCOMPARE(AppLocaleUtils::parseTag("es_419"), std::optional(Parts{"es", "", "419"}));
        QCOMPARE(AppLocaleUtils::parseTag("gsw"), std::optional(Parts{"gsw", "", ""}));
        QVERIFY(!AppLocaleUtils::parseTag("de-").has_value());
        // Four letters after the language are a script in either case, and the spelling is kept:
        // "hant" is not turned into "Hant".
        QCOMPARE(AppLocaleUtils::parseTag("zh_hant"), std::optional(Parts{"zh", "hant", ""}));
        // A broken tag gives no value at all, not a partly filled one. Doubled, leading and
        // trailing separators, a fourth part and a digit in the language are each enough.
        for (const char* broken : {"", "en_us", "de-DE\n", "de--DE", "-de", "de-Latn-DE-x", "d3"}) {
            QVERIFY2(!AppLocaleUtils::parseTag(QString::fromLatin1(broken)).has_value(), broken);
        }
    }

    // The matching rule on parts, as used for tags and the system locale.
    void parts_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("country");
        QTest::addColumn<AppLocale>("expected");

        QTest::newRow("bare code") << "it"
                                   << ""
                                   << "" << AppLocale::it;
        // Script and country do not narrow the match: Mexican Spanish gets the one Spanish tree.
        QTest::newRow("script and country") << "es"
                                            << "Latn"
                                            << "MX" << AppLocale::es;
        QTest::newRow("other language, other country") << "pt"
                                                       << ""
                                                       << "BR" << AppLocale::en;
        QTest::newRow("other language, no country") << "ja"
                                                    << ""
                                                    << "" << AppLocale::en;
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "" << AppLocale::en;
    }

    void parts() {
        QFETCH(QString, language);
        QFETCH(QString, script);
        QFETCH(QString, country);
        QFETCH(AppLocale, expected);
        // The braces fill LocaleParts by position, so language, script and country must stay in
        // this order.
        QCOMPARE(AppLocaleUtils::instance().match({language, script, country}), expected);
    }

    void qtLocales_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("language");
        QTest::addColumn<AppLocale>("expected");

        QTest::newRow("fr_FR") << "fr_FR"
                               << "fr" << AppLocale::fr;
        QTest::newRow("pt_BR") << "pt_BR"
                               << "pt" << AppLocale::en;
        QTest::newRow("de_CH") << "de_CH"
                               << "de" << AppLocale::de;
        QTest::newRow("es_MX") << "es_MX"
                               << "es" << AppLocale::es;
        // Qt replaces the old code iw with he when it builds the locale, so the parts hold "he"
        // and the match falls back to English.
        QTest::newRow("retired code iw") << "iw_IL"
                                         << "he" << AppLocale::en;
        // The C locale names no language, so its parts must carry an empty string, which matches
        // as English.
        QTest::newRow("C") << "C"
                           << "" << AppLocale::en;
    }

    void qtLocales() {
        QFETCH(QString, name);
        QFETCH(QString, language);
        QFETCH(AppLocale, expected);
        const LocaleParts parts = AppLocaleUtils::partsOf(QLocale(name));
        QCOMPARE(parts.language, language);
        QCOMPARE(AppLocaleUtils::instance().match(parts), expected);
    }

    // The system locale as Qt reads it from the environment of a fresh process.
    void deviceLocale_data() {
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<QString>("expected");

        QTest::newRow("French (France)") << "fr_FR.UTF-8"
                                         << "AppLocale.fr";
        QTest::newRow("Portuguese (Brazil)") << "pt_BR.UTF-8"
                                             << "AppLocale.en";
        QTest::newRow("German (Switzerland)") << "de_CH.UTF-8"
                                              << "AppLocale.de";
        QTest::newRow("Italian") << "it_IT.UTF-8"
                                 << "AppLocale.it";
        QTest::newRow("Spanish with modifier") << "es_ES@euro"
                                               << "AppLocale.es";
        QTest::newRow("C") << "C"
                           << "AppLocale.en";
    }

    void deviceLocale() {
        QFETCH(QString, lcAll);
        QFETCH(QString, expected);
        // A child process starts with its own environment and no language chosen, so nothing the
        // earlier tests set can colour the answer.
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL outranks the other LC_ variables and LANG, but LANGUAGE is a separate preference
        // list. All are removed so that the settings of the machine running the test cannot leak
        // in.
        for (const char* name : {"LANGUAGE", "LC_MESSAGES", "LC_NUMERIC", "LC_TIME", "LANG"}) {
            env.remove(QString::fromLatin1(name));
        }
        env.insert(QStringLiteral("LC_ALL"), lcAll);
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(VELTRANE_I18N_PROBE), {});
        // False if the probe could not start or is still running after 30 seconds, so the exit
        // code and output are read only from a finished process.
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), expected);
    }

    // The order is part of the contract, not just the number: English, the base language, comes
    // first and Italian last.
    void supportedLocales() {
        const QList<QLocale> locales = AppLocaleUtils::instance().supportedLocales();
        QCOMPARE(locales.size(), 5);
        QCOMPARE(locales[0].language(), QLocale::English);
        QCOMPARE(locales[1].language(), QLocale::German);
        QCOMPARE(locales[4].language(), QLocale::Italian);
        QCOMPARE(AppLocaleUtils::instance().baseLocale(), AppLocale::en);
    }

    void onlyAChangeIsAnnounced() {
        auto& settings = LocaleSettings::instance();
        auto& provider = TranslationProvider::instance();
        // Set before the spies exist, so that the switch to French below is a real change and the
        // only one they count.
        settings.setLocale(AppLocale::en);
        QSignalSpy changed(&settings, &LocaleSettings::localeChanged);
        QSignalSpy treeReplaced(&provider, &TranslationProvider::changed);

        QCOMPARE(settings.setLocale(AppLocale::fr), AppLocale::fr);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).value<AppLocale>(), AppLocale::fr);
        QCOMPARE(treeReplaced.size(), 1);
        // Compares addresses: the provider must hand out the very tree the settings hold, not an
        // equal copy.
        QCOMPARE(&provider.translations(), &settings.translations(AppLocale::fr));
        QCOMPARE(provider.locale().language(), QLocale::French);
        QCOMPARE(provider.locale().territory(), QLocale::France); // Qt's likely country

        // "fr-CA" resolves to French, which is already current, so neither this call nor the next
        // adds a signal and both counts stay at 1.
        QCOMPARE(settings.setLocaleRaw("fr-CA"), AppLocale::fr);
        settings.setLocale(AppLocale::fr);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(treeReplaced.size(), 1);
    }

    void textsOfTheCurrentLanguage() {
        auto& settings = LocaleSettings::instance();
        settings.setLocale(AppLocale::es);
        QCOMPARE(settings.currentTranslations().common.ok, QStringLiteral("Aceptar"));
        QCOMPARE(settings.translate("error.error_message", {{"message", "x"}}),
                 QStringLiteral("Error: x"));
        QCOMPARE(settings.translate(u"status.connected"), QStringLiteral("Conectado"));
        settings.setLocale(AppLocale::de);
        QCOMPARE(settings.translate("error.error_message", {{"message", "x"}}),
                 QStringLiteral("Fehler: x"));
        // The check sits in the handler, so without QFAIL the test would pass when nothing is
        // thrown.
        try {
            settings.translate("common.OK");
            QFAIL("a non-key gave a text");
        } catch (const TextLookupError& e) {
            QVERIFY2(e.message().contains("'common.OK' is not a text key"),
                     qPrintable(e.message()));
        }
        // Here the key exists and only its value is missing; the message must name both the key
        // and the parameter.
        try {
            settings.translate("error.error_message");
            QFAIL("a missing parameter was accepted");
        } catch (const TextLookupError& e) {
            QVERIFY2(e.message().contains("error.error_message: missing parameter 'message'"),
                     qPrintable(e.message()));
        }
    }

    void qtTextsFollowTheLanguage_data() {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("cancel");

        QTest::newRow("de") << AppLocale::de << "Abbrechen";
        QTest::newRow("fr") << AppLocale::fr << "Annuler";
        QTest::newRow("es") << AppLocale::es << "Cancelar";
        QTest::newRow("it") << AppLocale::it << "Annulla";
        QTest::newRow("en") << AppLocale::en << "Cancel";
    }

    void qtTextsFollowTheLanguage() {
        QFETCH(AppLocale, locale);
        QFETCH(QString, cancel);
        LocaleSettings::instance().setLocale(locale);
        QCOMPARE(qtCancel(), cancel);
        const QStringList files = LocaleSettings::instance().qtTranslationFiles();
        // Emptiness is tested first because first() needs a non-empty list. The slash makes the
        // whole file name count, as in "/qtbase_de.qm".
        QVERIFY2(!files.isEmpty() &&
                     files.first().endsWith("/qtbase_" + languageCode(locale) + ".qm"),
                 qPrintable(files.join(u' ')));
    }

    // QQmlApplicationEngine installs Qt's catalogue for the system locale when it is made; the
    // user's choice must still win once QML uses the texts.
    void applicationEngineDoesNotOverrideTheChoice() {
        auto& settings = LocaleSettings::instance();
        settings.setLocale(AppLocale::it);
        // Qt's default locale stands in for a German system and must be set before the engine is
        // made, since the engine picks its catalogue then.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        {
            QQmlApplicationEngine engine;
            engine.loadData("import QtQml\nQtObject {}");
            // Proves the conflict is real: this first document does not import our module, so the
            // engine's German is still in front of the chosen Italian.
            QCOMPARE(qtCancel(), QStringLiteral("Abbrechen")); // the engine's German catalogue
            // The property is called ok but holds the cancel text, so it can be compared with
            // qtCancel().
            engine.loadData("import QtQml\nimport Veltrane.I18n\n"
                            "QtObject { property string ok: Tr.t.common.cancel }");
            // Both documents must have produced a root object; last() below would otherwise read
            // the first one, which has no such property.
            QCOMPARE(engine.rootObjects().size(), 2);
            QCOMPARE(engine.rootObjects().last()->property("ok").toString(),
                     QStringLiteral("Annulla"));
            QCOMPARE(qtCancel(), QStringLiteral("Annulla"));
            // Changed while the engine is alive: Qt's text and the QML binding must both follow
            // without the document being loaded again.
            settings.setLocale(AppLocale::en);
            QCOMPARE(qtCancel(), QStringLiteral("Cancel"));
            QCOMPARE(engine.rootObjects().last()->property("ok").toString(),
                     QStringLiteral("Cancel"));
        }
        // The default locale belongs to the whole process, so German is replaced once the engine
        // is gone.
        QLocale::setDefault(QLocale::c());
    }
};

// Creates a QCoreApplication, which translators need, but no GUI application, so the test runs
// without a display.
QTEST_GUILESS_MAIN(TestLocaleSettings)
#include "test_locale_settings.moc"
