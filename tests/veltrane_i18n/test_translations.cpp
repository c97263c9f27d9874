// The translation trees: typed access, lookup by dotted key, parameters, and the texts that
// must read exactly so in every language.

#include "veltrane_i18n/locale_settings.h"
#include "veltrane_i18n/localized_text.h"
#include "veltrane_i18n/translations.g.h"

#include <QTest>

using namespace veltrane;

namespace {

// Compares the generated translation trees with literal texts, language by language. Most data
// rows give one key and a list of five texts, and the test walks kLanguages, fetches each tree
// through tree() and compares the text at the same index. Lookup by key yields a TranslationEntry
// that is a plain text, a function of named parameters, or null; wrong calls end in
// TextLookupError. LocalizedText keeps key and values apart from any language and is rendered per
// language. Those tests also switch the shared current language and put it back to English.
const Translations& tree(const QString& code) {
    return LocaleSettings::instance().translations(AppLocaleUtils::instance().matchTag(code));
}

// The order is fixed: entry i of every texts list belongs to language i here, so each list needs
// five entries. A new language means extending all of them.
const QStringList kLanguages{"en", "de", "es", "fr", "it"};

} // namespace

// Lets Qt Test store a LocalizedText in a data column and QFETCH read it back. The macro has to
// stand outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(veltrane::LocalizedText)

class TestTranslations : public QObject {
    Q_OBJECT

private slots:
    // An empty pair of braces in a list makes a null string, which means "not checked for this
    // language", not "expected to be empty".
    void plainTexts_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("texts"); // en, de, es, fr, it

        QTest::newRow("common.ok") << "common.ok" << QStringList{"OK", "OK", "Aceptar", "OK", "OK"};
        QTest::newRow("common.cancel")
            << "common.cancel"
            << QStringList{"Cancel", "Abbrechen", "Cancelar", "Annuler", "Annulla"};
        QTest::newRow("common.change_language")
            << "common.change_language"
            << QStringList{"Change language", "Sprache ändern", "Cambiar idioma",
                           "Changer de langue", "Cambia lingua"};
        // The dots are three full stops, not the single ellipsis character; the comparison is
        // exact, so the two would not match.
        QTest::newRow("status.connecting")
            << "status.connecting"
            << QStringList{"Connecting...", "Verbindung wird hergestellt...", "Conectando...",
                           "Connexion en cours...", "Connessione in corso..."};
        QTest::newRow("status.connected")
            << "status.connected"
            << QStringList{"Connected", "Verbunden", "Conectado", "Connecté", "Connesso"};
        QTest::newRow("status.disconnected")
            << "status.disconnected"
            << QStringList{"Disconnected", "Getrennt", "Desconectado", "Déconnecté", "Disconnesso"};
        QTest::newRow("landing_page.login")
            << "landing_page.login"
            << QStringList{"Login", "Einloggen", "Iniciar sesión", "Connexion", "Accedi"};
        // Texts under no_translate read the same in each language, so the English wording is
        // expected five times.
        QTest::newRow("no_translate.become_invisible")
            << "no_translate.become_invisible"
            << QStringList{"Become invisible", "Become invisible", "Become invisible",
                           "Become invisible", "Become invisible"};
        // The row name is only a short label; the key is the string after it. The line break
        // inside the text is part of what is compared.
        QTest::newRow("error.lost_connection")
            << "error.lost_connection_to_veltraned_service_maybe_it_crashed_p"
            << QStringList{
                   "Lost connection to veltraned service (maybe it crashed).\nPlease relaunch the "
                   "app.",
                   "Verbindung zum Veltraned-Dienst verloren (möglicherweise ist er "
                   "abgestürzt).\nBitte starten Sie die App neu.",
                   {},
                   {},
                   {}};
        // Two sections stand before the final name, so this lookup has to pass through a nested
        // section and keep the line break as well.
        QTest::newRow("english nested two levels")
            << "invisible_access.advanced.select_slave_node_this_node_transfers_data_among_pu2_ma"
            << QStringList{
                   "Select Slave Node\n(This node transfers data among Pu2, Master Node and "
                   "Holonode)",
                   {},
                   {},
                   {},
                   {}};
        // The key drops the apostrophe of "don't" and breaks off in mid-word, while the text keeps
        // its punctuation. Keys must be copied exactly as they stand, since nothing completes
        // them.
        QTest::newRow("english quote and dots")
            << "invisible_services.you_dont_yet_have_any_service_if_you_want_to_access_ser"
            << QStringList{"You don't yet have any service. If you want to access services, please "
                           "contact the Veltrane admin.",
                           {},
                           {},
                           {},
                           {}};
    }

    // Looked up by key and, where the test can name it, read through the typed tree.
    void plainTexts() {
        QFETCH(QString, key);
        QFETCH(QStringList, texts);
        for (qsizetype i = 0; i < kLanguages.size(); ++i) {
            // isNull() and not isEmpty(): only a list entry left out on purpose is skipped, while
            // an expected empty text would still be compared.
            if (texts[i].isNull()) {
                continue;
            }
            const TranslationEntry entry = tree(kLanguages[i])[key];
            QVERIFY2(entry.isText(), qPrintable(kLanguages[i]));
            QCOMPARE(entry.text(), texts[i]);
            // Calling a plain entry without values must give the same as text(), so callers need
            // not know which kind of entry they hold.
            QCOMPARE(entry(), texts[i]);
        }
    }

    void typedAccessReadsTheSameTexts() {
        const auto& de = tree("de");
        QCOMPARE(de.common.cancel, QStringLiteral("Abbrechen"));
        // Both sides come from the tree, so this proves that the member and the key lead to the
        // same text, whatever its wording.
        QCOMPARE(de.invisible_access.advanced.select_pu1_node,
                 de["invisible_access.advanced.select_pu1_node"].text());
        QCOMPARE(tree("en").invisible_access.advanced.select_pu1_node,
                 QStringLiteral("Select Pu1 Node"));
        // The member has a trailing underscore because delete is a C++ keyword. The underscore
        // belongs to the member only: "common.delete_" is refused as a key further down.
        QCOMPARE(tree("en").common.delete_, QStringLiteral("Delete"));
        QCOMPARE(tree("en").landing_page.mfa.enter_6digit_code,
                 QStringLiteral("Enter 6-digit code"));
        // A typed text with parameters is a function taking a struct, so a misspelt name fails to
        // compile. The port is passed as a number here, not as a string.
        QCOMPARE(tree("es").settings.port.connection_port_port({.port = 1080}),
                 QStringLiteral("Puerto de conexión: 1080"));
        // The value goes in as given: "Connecté" is French only because the caller passed French.
        QCOMPARE(tree("fr").status.status_status({.status = QStringLiteral("Connecté")}),
                 QStringLiteral("Statut : Connecté"));
    }

    void parameterisedTexts_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QStringList>("texts"); // en, de, es, fr, it

        QTest::newRow("version") << "common.version_version" << QVariantMap{{"version", "1.2.3"}}
                                 << QStringList{"Version 1.2.3", "Version 1.2.3", "Versión 1.2.3",
                                                "Version 1.2.3", "Versione 1.2.3"};
        // Spanish and English agree word for word here, so this row cannot tell the two trees
        // apart; the status row, with "Estado", can.
        QTest::newRow("error") << "error.error_message" << QVariantMap{{"message", "boom"}}
                               << QStringList{"Error: boom", "Fehler: boom", "Error: boom",
                                              "Erreur : boom", "Errore: boom"};
        QTest::newRow("status") << "status.status_status" << QVariantMap{{"status", "X"}}
                                << QStringList{"Status: X", "Status: X", "Estado: X", "Statut : X",
                                               "Stato: X"};
        // Only the address is a parameter. The country label ends in a bare colon, and French sets
        // a space before each colon.
        QTest::newRow("ip country")
            << "invisible_access.ip_publicvisibleip__country"
            << QVariantMap{{"publicVisibleIp", "1.2.3.4"}}
            << QStringList{"IP: 1.2.3.4 - Country:", "IP: 1.2.3.4 - Land:", "IP: 1.2.3.4 - País:",
                           "IP : 1.2.3.4 - Pays :", "IP: 1.2.3.4 - Paese:"};
        // A number in the map is turned into text without digit grouping: 8080 stays "8080" in
        // German too, not "8.080".
        QTest::newRow("port as a number")
            << "settings.port.connection_port_port" << QVariantMap{{"port", 8080}}
            << QStringList{"Connection port: 8080", "Verbindungsport: 8080",
                           "Puerto de conexión: 8080", "Port de connexion : 8080",
                           "Porta di connessione: 8080"};
        // Values are matched by name, not by position, so a translation may place them freely:
        // English has "Veltrane Ilvex version 1.0", Spanish "la versión 1.0 de Veltrane Ilvex".
        QTest::newRow("upgrade, two values placed by language")
            << "landing_page.you_are_using_veltrane_ilvex_version_currentversion_but"
            << QVariantMap{{"currentVersion", "1.0"}, {"latestVersion", "2.0"}}
            << QStringList{
                   "You are using Veltrane Ilvex version 1.0, but the latest version is 2.0. "
                   "Please upgrade the application.",
                   "Sie verwenden Veltrane Ilvex Version 1.0, aber die neueste Version ist 2.0. "
                   "Bitte aktualisieren Sie die Anwendung.",
                   "Estás utilizando la versión 1.0 de Veltrane Ilvex, pero la última versión es "
                   "2.0. Por favor, actualiza la aplicación.",
                   "Vous utilisez la version 1.0 de Veltrane Ilvex, mais la dernière version est "
                   "la 2.0. Veuillez mettre à jour l'application.",
                   "Stai utilizzando Veltrane Ilvex versione 1.0, ma l'ultima versione è la 2.0. "
                   "Aggiorna l'applicazione."};
        // A value that reads like a placeholder is put in as it is and never expanded.
        QTest::newRow("value holding a placeholder")
            << "landing_page.you_are_using_veltrane_ilvex_version_currentversion_but"
            << QVariantMap{{"currentVersion", "{latestVersion}"},
                           {"latestVersion", "{currentVersion}"}}
            << QStringList{"You are using Veltrane Ilvex version {latestVersion}, but the latest "
                           "version is {currentVersion}. Please upgrade the application.",
                           {},
                           {},
                           {},
                           {}};
        // Replacing until no placeholder is left would never end here, since each round puts
        // {version} back. One pass gives "Version {version}" and stops.
        QTest::newRow("value holding its own name")
            << "common.version_version" << QVariantMap{{"version", "{version}"}}
            << QStringList{"Version {version}", {}, {}, {}, "Versione {version}"};
    }

    void parameterisedTexts() {
        QFETCH(QString, key);
        QFETCH(QVariantMap, values);
        QFETCH(QStringList, texts);
        for (qsizetype i = 0; i < kLanguages.size(); ++i) {
            if (texts[i].isNull()) {
                continue;
            }
            const TranslationEntry entry = tree(kLanguages[i])[key];
            QVERIFY2(entry.isFunction(), qPrintable(kLanguages[i]));
            // A text with parameters offers no plain text, so a caller who forgets the values
            // cannot end up showing raw placeholders.
            QVERIFY(entry.text().isNull());
            QCOMPARE(entry(values), texts[i]);
        }
    }

    void typedParametersAreNotExpandedEither() {
        const auto& en = tree("en");
        // Replacing one name after the other would turn the first value into 3 as well and read
        // "version 3, but the latest version is 3". The inserted {latestVersion} must survive
        // instead.
        QCOMPARE(en.landing_page.you_are_using_veltrane_ilvex_version_currentversion_but(
                     {.currentVersion = "{latestVersion}", .latestVersion = "3"}),
                 QStringLiteral("You are using Veltrane Ilvex version {latestVersion}, but the "
                                "latest version is 3. Please upgrade the application."));
        QCOMPARE(tree("it").common.version_version({.version = "1.2.3"}),
                 QStringLiteral("Versione 1.2.3"));
    }

    // A key is the full dotted path to a text, matched exactly. Sections, shortened paths, stray
    // blanks or dots and other letter case do not count.
    void nonKeysGiveNothing_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("wrong case") << "common.OK";
        QTest::newRow("a section") << "common";
        QTest::newRow("a nested section") << "landing_page.mfa";
        QTest::newRow("empty") << "";
        QTest::newRow("trailing blank") << "common.ok ";
        QTest::newRow("leading dot") << ".common.ok";
        QTest::newRow("final name only") << "ok";
        // The lookup goes by the names in the key list, not by the C++ members, which differ where
        // a name is a keyword.
        QTest::newRow("C++ member name") << "common.delete_";
    }

    void nonKeysGiveNothing() {
        QFETCH(QString, key);
        for (const QString& language : kLanguages) {
            const TranslationEntry entry = tree(language)[key];
            // Looking up a non-key does not throw; it returns a null entry that tests as false.
            // Only calling that entry throws, so code can probe for a key first.
            QVERIFY2(entry.isNull(), qPrintable(language));
            QVERIFY(!entry);
            QVERIFY_THROWS_EXCEPTION(TextLookupError, entry());
        }
    }

    void wrongCallsAreRefused_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QString>("message");

        QTest::newRow("missing") << "common.version_version" << QVariantMap{}
                                 << "missing parameter 'version'";
        // One of the two values is given, and the message must name the other one.
        QTest::newRow("one of two missing")
            << "landing_page.you_are_using_veltrane_ilvex_version_currentversion_but"
            << QVariantMap{{"currentVersion", "1"}} << "missing parameter 'latestVersion'";
        // Parameter names are case-sensitive. "version" is missing here as well, yet the message
        // must report the unknown name, which points straight at the spelling mistake.
        QTest::newRow("misspelt") << "common.version_version" << QVariantMap{{"Version", "1"}}
                                  << "unknown parameter 'Version'";
        QTest::newRow("not a text")
            << "common.version_version" << QVariantMap{{"version", QVariantList{1, 2}}}
            << "parameter 'version' has no text form";
        // A null value is refused like a list, not shown as an empty gap in the sentence.
        QTest::newRow("null") << "common.version_version" << QVariantMap{{"version", QVariant()}}
                              << "parameter 'version' has no text form";
        // Surplus values are an error even where the text could be shown without them.
        QTest::newRow("values for a plain text")
            << "common.ok" << QVariantMap{{"x", "1"}} << "takes no parameters";
    }

    void wrongCallsAreRefused() {
        QFETCH(QString, key);
        QFETCH(QVariantMap, values);
        QFETCH(QString, message);
        try {
            // The lookup itself succeeds for these rows; it is the call with the values that must
            // throw.
            tree("de")[key](values);
            QFAIL("accepted");
        } catch (const TextLookupError& e) {
            // Only part of the message is compared, so it may carry more, such as the key.
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }

    // The generator holds every file to the English keys, parameters and line breaks; this
    // checks that what it produced carries them into every tree.
    void everyLanguageHasEveryKeyLikeEnglish() {
        // Adding or removing a key changes this number and the size below it, and possibly the two
        // totals at the end of this test.
        QCOMPARE(Translations::keyCount, 218);
        QCOMPARE(Translations::keyList().size(), size_t(218));
        // First and last key pin the order of the list, not just its length.
        QCOMPARE(QString::fromLatin1(Translations::keyList().front()), QStringLiteral("common.ok"));
        QCOMPARE(QString::fromLatin1(Translations::keyList().back()),
                 QStringLiteral("no_translate.holonode_2"));
        const auto& en = tree("en");
        int parameterised = 0;
        int withLineBreak = 0;
        for (const char* key : Translations::keyList()) {
            const TranslationEntry english = en[key];
            // The bool adds 0 or 1, which makes this a running count of texts with parameters.
            parameterised += english.isFunction();
            // text() is null for a text with parameters, so only plain texts are counted here. The
            // CI_COMMIT_SHA message has line breaks too but takes values, so it is not among the
            // 4.
            withLineBreak += english.text().contains(u'\n');
            for (const QString& language : kLanguages) {
                const TranslationEntry entry = tree(language)[key];
                // If a key were plain in one language and took values in another, the same call
                // would work or throw depending on the language.
                QVERIFY2(entry.isFunction() == english.isFunction(), key);
                QCOMPARE(entry.parameters(), english.parameters());
                // Works on plain texts; for entries with parameters both sides are null and the
                // counts are 0 and 0.
                QCOMPARE(entry.text().count(u'\n'), english.text().count(u'\n'));
                // Entries with parameters are left out because their text() is null by design and
                // would fail the check.
                if (entry.isText()) {
                    QVERIFY2(!entry.text().isEmpty(), key);
                }
                if (language != QLatin1String("en") &&
                    QByteArray(key).startsWith("no_translate.")) {
                    QCOMPARE(entry.text(), english.text());
                }
            }
        }
        // With 218 keys in all, 30 with parameters leave 188 plain texts.
        QCOMPARE(parameterised, 30);
        QCOMPARE(withLineBreak, 4);
    }

    // A text kept as its key and values reads in whichever language it is rendered: our words
    // are translated at every depth, words taken as they are never are.
    void localizedTextRendersInEachLanguage_data() {
        QTest::addColumn<LocalizedText>("text");
        QTest::addColumn<QStringList>("texts"); // en, de, es, fr, it

        // The two values differ in kind: the address is an ordinary string and goes in untouched,
        // while the reason is a LocalizedText and is rendered in the language of the sentence
        // around it.
        const LocalizedText refusal = LocalizedText::fromKey(
            QStringLiteral("error.cannot_open_the_address_address_reason"),
            {{"address", "file:///etc/passwd"},
             {"reason", LocalizedText::fromKey(
                            QStringLiteral("error.only_http_and_https_addresses_are_opened"))}});
        // Three keys deep: error_message holds the refusal, which holds the reason. In German that
        // gives "Fehler: ", then "Die Adresse … kann nicht geöffnet werden: ", then the reason,
        // all in one language.
        QTest::newRow("nested keys, an address as it is")
            << LocalizedText::fromKey(QStringLiteral("error.error_message"), {{"message", refusal}})
            << QStringList{
                   "Error: Cannot open the address \"file:///etc/passwd\": only http and https "
                   "addresses are opened",
                   "Fehler: Die Adresse „file:///etc/passwd“ kann nicht geöffnet werden: nur http- "
                   "und https-Adressen werden geöffnet",
                   "Error: No se puede abrir la dirección «file:///etc/passwd»: solo se abren "
                   "direcciones http y https",
                   "Erreur : Impossible d'ouvrir l'adresse « file:///etc/passwd » : seules les "
                   "adresses http et https sont ouvertes",
                   "Errore: Impossibile aprire l'indirizzo «file:///etc/passwd»: vengono aperti "
                   "solo "
                   "indirizzi http e https"};
        // The value is an ordinary string, so its Italian words stay Italian inside the English,
        // German, Spanish and French sentences.
        QTest::newRow("the service's words stay")
            << LocalizedText::fromKey(QStringLiteral("error.error_message"),
                                      {{"message", "Nodo non disponibile"}})
            << QStringList{"Error: Nodo non disponibile", "Fehler: Nodo non disponibile",
                           "Error: Nodo non disponibile", "Erreur : Nodo non disponibile",
                           "Errore: Nodo non disponibile"};
        // joined() puts one line break between neighbouring parts. The empty part in the middle
        // therefore leaves a blank line: first text, break, nothing, break, second text.
        QTest::newRow("lines joined")
            << LocalizedText::joined(
                   {LocalizedText::fromKey(
                        QStringLiteral("error.cannot_connect_to_veltraned_service")),
                    LocalizedText::verbatim(QString()),
                    LocalizedText::fromKey(QStringLiteral(
                        "error.please_check_that_the_veltraned_service_is_running_syst"))})
            << QStringList{
                   "Cannot connect to veltraned service\n\nPlease check that the veltraned service "
                   "is running (systemctl status veltraned)",
                   "Verbindung zum Veltraned-Dienst nicht möglich\n\nBitte prüfen Sie, ob der "
                   "Veltraned-Dienst läuft (systemctl status veltraned)",
                   {},
                   {},
                   "Impossibile connettersi al servizio veltraned\n\nVerifica che il servizio "
                   "veltraned sia in esecuzione (systemctl status veltraned)"};
        // CI_COMMIT_SHA stays as it is in the German sentence as well. Both values are passed by
        // name and land on separate lines.
        QTest::newRow("build mismatch, the English wording kept")
            << LocalizedText::fromKey(
                   QStringLiteral("error.the_ci_commit_sha_does_not_match_value_of_ui_uivalue_va"),
                   {{"uiValue", "a1b2c3"}, {"serviceValue", "5e4d3c"}})
            << QStringList{"The CI_COMMIT_SHA does not match\nValue of UI: a1b2c3\nValue of "
                           "Service: 5e4d3c\nHint: you may need to restart the veltraned service.",
                           "Der CI_COMMIT_SHA stimmt nicht überein\nWert der Oberfläche: "
                           "a1b2c3\nWert des Dienstes: 5e4d3c\nHinweis: Möglicherweise müssen Sie "
                           "den Veltraned-Dienst neu starten.",
                           {},
                           {},
                           {}};
        // Looks like a placeholder but has no key behind it, so nothing is filled in and no
        // missing parameter is reported.
        QTest::newRow("words as they are")
            << LocalizedText::verbatim(QStringLiteral("{message}"))
            << QStringList{"{message}", "{message}", "{message}", "{message}", "{message}"};
    }

    void localizedTextRendersInEachLanguage() {
        QFETCH(LocalizedText, text);
        QFETCH(QStringList, texts);
        for (qsizetype i = 0; i < kLanguages.size(); ++i) {
            if (texts[i].isNull()) {
                continue;
            }
            const AppLocale locale = AppLocaleUtils::instance().matchTag(kLanguages[i]);
            // Rendered before the current language is switched, so from the second language on,
            // the current one is usually still another; render(locale) must go by its argument
            // alone.
            QCOMPARE(text.render(locale), texts[i]);
            // And as the current language, which is what screens read.
            LocaleSettings::instance().setLocale(locale);
            QCOMPARE(text.render(), texts[i]);
        }
        // The current language is shared by the whole process, so the last one rendered is not
        // left behind for the tests that follow.
        LocaleSettings::instance().setLocale(AppLocale::en);
    }

    // A wrong key or a missing value is the calling code's mistake: refused, never half-shown.
    void localizedTextRefusesWrongCalls() {
        QVERIFY_THROWS_EXCEPTION(
            TextLookupError, LocalizedText::fromKey(QStringLiteral("error.no_such_key")).render());
        QVERIFY_THROWS_EXCEPTION(
            TextLookupError,
            LocalizedText::fromKey(QStringLiteral("error.error_message")).render(AppLocale::de));
        // The outer key and its parameter are right; the fault is one level down, where "common"
        // names a section. A bad inner text must fail the whole sentence.
        QVERIFY_THROWS_EXCEPTION(
            TextLookupError,
            LocalizedText::fromKey(QStringLiteral("error.error_message"),
                                   {{"message", LocalizedText::fromKey(QStringLiteral("common"))}})
                .render());
        // A default LocalizedText has neither key nor words and renders as an empty string, so
        // unlike an unknown key it does not throw.
        QVERIFY(LocalizedText().isEmpty());
        QCOMPARE(LocalizedText().render(), QString());
        // Only texts without a key in them are left alone by a change of language.
        QVERIFY(LocalizedText::verbatim(QStringLiteral("x")).isVerbatim());
        QVERIFY(!LocalizedText::fromKey(QStringLiteral("common.ok")).isVerbatim());
        // One part with a key is enough to make the joined text depend on the language.
        QVERIFY(!LocalizedText::joined({LocalizedText::verbatim(QStringLiteral("x")),
                                        LocalizedText::fromKey(QStringLiteral("common.ok"))})
                     .isVerbatim());
    }

    void selectMasterNodeHasTwoLinesEverywhere() {
        for (const QString& language : kLanguages) {
            const QString text =
                tree(language)
                    .invisible_access.advanced.select_master_node_your_data_exits_from_this_node;
            // Two pieces mean exactly one line break: "a\nb" splits into "a" and "b".
            QCOMPARE(text.split(u'\n').size(), 2);
        }
    }

    void treesKnowTheirLanguage() {
        for (AppLocale locale : kAppLocales) {
            // Builds a fresh tree owned by this test. Its address must differ from the one
            // LocaleSettings hands out, so the shared tree is never the one released here.
            const auto built = buildTranslations(locale);
            QCOMPARE(built->appLocale(), locale);
            QCOMPARE(&LocaleSettings::instance().translations(locale) == built.get(), false);
        }
        // The cast checks the real class behind the base reference: German is a TranslationsDe,
        // while the English tree must not be one.
        QVERIFY(dynamic_cast<const TranslationsDe*>(
            &LocaleSettings::instance().translations(AppLocale::de)));
        QVERIFY(!dynamic_cast<const TranslationsDe*>(
            &LocaleSettings::instance().translations(AppLocale::en)));
        // The same "AppLocale.fr" form that the device locale test expects its probe to print, so
        // a change here has to be carried over there.
        QCOMPARE(appLocaleToString(AppLocale::fr), QStringLiteral("AppLocale.fr"));
        QCOMPARE(languageCode(AppLocale::it), QStringLiteral("it"));
    }

    void nativeNames() {
        QStringList names;
        for (AppLocale locale : kAppLocales) {
            names << nativeLanguageName(languageCode(locale));
        }
        // The extra parentheses keep the commas in the braces from being read as further macro
        // arguments. The order is that of kAppLocales.
        QCOMPARE(names, (QStringList{"English", "Deutsch", "Español", "Français", "Italiano"}));
        // A code without a known name comes back unchanged, so a language list has something to
        // show instead of a blank entry.
        QCOMPARE(nativeLanguageName("xx"), QStringLiteral("xx"));
    }
};

// Supplies a QCoreApplication and no GUI; reading and rendering texts needs no window system.
QTEST_GUILESS_MAIN(TestTranslations)
#include "test_translations.moc"
