// Changing the language as a person does: from the account menu, to each of the five languages
// and back to English. Every text on the screen changes with it, and the next start of the
// program (a new window reading the same config folder) comes up in the language chosen last.
//
// On a German desktop, the screens of a service that is missing, of another build, or that
// hands out an address the program will not open show no English sentence; an error that shows
// while the language changes changes with it, prefix and message alike.

#include "e2e_support.h"
#include "veltrane_app/application.h"
#include "veltrane_app/providers/auth_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_config/config.h"
#include "veltrane_runtime/preferences.h"

#include <QRegularExpression>
#include <QSettings>

using namespace veltrane;
using namespace veltrane::e2e;
using veltrane::sim::testing::SimProcess;

namespace {
// Texts that read the same in every language: the sidebar's labels, the page title, the
// user's name.
bool fixedText(const QString& text) {
    return text == QLatin1String("Access") || text == QLatin1String("Services") ||
           text == QLatin1String("Invisible Access") || text == AuthProvider::instance().userName();
}

// What the window shows below the dialogs: the top bar, the sidebar and the Access page. The
// plan label is left to checkKeyTexts: "Plan: " reads the same in some languages.
QSet<QString> screenTexts(AppHarness& app) {
    QSet<QString> found;
    const QString plan = app.text(QStringLiteral("planLabel"));
    for (const QString& text : visibleTexts(app.window()->contentItem())) {
        if (!fixedText(text) && text != plan) {
            found.insert(text);
        }
    }
    return found;
}

// The texts of the Access page and the frame that must read as `t` gives them.
void checkKeyTexts(AppHarness& app, const Translations& t) {
    QCOMPARE(app.text(QStringLiteral("planLabel")),
             t.app.plan_plan({.plan = AuthProvider::instance().planDisplayName()}));
    QCOMPARE(app.text(QStringLiteral("accessStatusText")),
             t.status.status_status({.status = t.status.disconnected}));
    QCOMPARE(app.text(QStringLiteral("accessConnectButton")), t.common.connect);
    QCOMPARE(app.text(QStringLiteral("selectTargetCountryButton")),
             t.invisible_access.select_target_country);
    QCOMPARE(app.text(QStringLiteral("customizeNodesButton")),
             t.invisible_access.advanced.customize_nodes);
}

// A text of the catalogue by key in one language, its values put in as they are.
QString textOf(AppLocale locale, const char* key, const QVariantMap& values = {}) {
    const TranslationEntry entry = LocaleSettings::instance().translations(locale)[key];
    return entry ? entry(values) : QStringLiteral("<no key %1>").arg(QLatin1String(key));
}

// "Error: {message}" in one language.
QString errorLine(AppLocale locale, const QString& message) {
    return textOf(locale, "error.error_message", {{QStringLiteral("message"), message}});
}

// What gives English away: every text of the catalogue that German words otherwise (whole),
// and each line or fixed part of those texts that German does not share (a phrase of at least
// two words), plus the sentences the program once showed untranslated.
struct EnglishTexts {
    QSet<QString> whole;
    QStringList phrases{
        QStringLiteral("Cannot connect to veltraned service"),
        QStringLiteral("Please check that the veltraned service is running"),
        QStringLiteral("Please open Windows Service"),
        QStringLiteral("The CI_COMMIT_SHA does not match"),
        QStringLiteral("Hint: you may need to restart"),
        QStringLiteral("Cannot open the address"),
        QStringLiteral("only http and https addresses are opened"),
        QStringLiteral("not a valid URL"),
        QStringLiteral("Application encountered an unknown error"),
    };

    EnglishTexts() {
        const Translations& en = LocaleSettings::instance().translations(AppLocale::en);
        const Translations& de = LocaleSettings::instance().translations(AppLocale::de);
        const QChar slot(0x1F); // stands for every value: splits a text into its fixed parts
        for (const char* key : Translations::keyList()) {
            const TranslationEntry english = en[key];
            QVariantMap values;
            for (const QString& parameter : english.parameters()) {
                values.insert(parameter, QString(slot));
            }
            const QString englishText = english(values);
            const QString germanText = de[key](values);
            if (englishText == germanText) {
                continue;
            }
            if (english.isText()) {
                whole.insert(englishText.trimmed());
            }
            for (QString part : englishText.split(QRegularExpression(QStringLiteral("[\n\x1F]")))) {
                part = part.trimmed();
                if (part.size() >= 10 && part.contains(QLatin1Char(' ')) &&
                    !germanText.contains(part)) {
                    phrases << part;
                }
            }
        }
    }

    // Why `text` reads English; empty when it does not.
    QString englishIn(const QString& text) const {
        if (whole.contains(text.trimmed())) {
            return text.trimmed();
        }
        for (const QString& phrase : phrases) {
            if (text.contains(phrase)) {
                return phrase;
            }
        }
        return {};
    }
};

// Every text the window shows right now, the alert bar, the error card and dialogs included.
QStringList shownTexts(const AppHarness& app) {
    QQuickItem* root = app.window()->contentItem()->parentItem()
                           ? app.window()->contentItem()->parentItem()
                           : app.window()->contentItem();
    QStringList texts = visibleTexts(root).values();
    const QString alert = alertText(app);
    if (!alert.isEmpty()) {
        texts << alert;
    }
    texts.removeDuplicates();
    texts.sort();
    return texts;
}

// The shown texts that read English, each with the English it holds.
QStringList englishShown(const AppHarness& app) {
    static const EnglishTexts english;
    QStringList found;
    for (const QString& text : shownTexts(app)) {
        const QString why = english.englishIn(text);
        if (!why.isEmpty()) {
            found << QStringLiteral("\"%1\" (%2)").arg(text, why);
        }
    }
    return found;
}

QString message(const AppHarness& app, const QString& errorItem) {
    QQuickItem* line = app.item(errorItem);
    return line ? line->property("message").toString() : QString();
}

// Chooses entry `index` of the language dialog opened from the landing page's footer.
bool chooseLanguageFromFooter(AppHarness& app, int index) {
    return app.click(QStringLiteral("changeLanguageLink")) &&
           pick(app, LocaleSettings::instance().currentTranslations().common.change_language,
                index);
}

// Chooses entry `index` of the language dialog opened from the account menu.
bool chooseLanguage(AppHarness& app, int index) {
    if (!openFromMenu(app, QStringLiteral("changeLanguage")) ||
        !app.waitForItem(QStringLiteral("selectList"))) {
        return false;
    }
    // The dialog marks the language in use.
    const auto locales = AppLocaleUtils::instance().locales();
    int current = -1;
    for (size_t i = 0; i < locales.size(); ++i) {
        if (locales[i] == LocaleSettings::instance().currentLocale()) {
            current = int(i);
            break;
        }
    }
    if (app.item(QStringLiteral("selectList"))->property("currentIndex").toInt() != current) {
        qWarning() << "the dialog does not mark the language in use";
        return false;
    }
    return pick(app, LocaleSettings::instance().currentTranslations().common.change_language,
                index);
}
} // namespace

class TestE2eLanguage : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        VeltranePreferences::setDeviceLanguageProvider({});
        LocaleSettings::instance().setLocaleRaw(QStringLiteral("en"));
    }

    void everyLanguageAndBackThenKeptAtTheNextStart() {
        AppHarness app;
        QVERIFY2(testing::startSignedIn(app, QStringLiteral("pat@example.com")),
                 qPrintable(app.lastError()));
        QVERIFY(app.waitForItem(QStringLiteral("accessConnectButton")));
        QCOMPARE(LocaleSettings::instance().currentLocale(), AppLocale::en);
        const QSet<QString> english = screenTexts(app);
        QVERIFY2(english.size() >= 8, qPrintable(QStringList(english.values()).join('|')));

        const auto locales = AppLocaleUtils::instance().locales();
        QCOMPARE(locales.size(), size_t(5));
        QSet<QString> previous = english;
        // Each language in the dialog's order, then English again.
        QList<int> order;
        for (int i = 1; i < int(locales.size()); ++i) {
            order << i;
        }
        order << 0;
        for (const int index : order) {
            const AppLocale locale = locales[size_t(index)];
            const Translations& t = LocaleSettings::instance().translations(locale);
            QVERIFY(chooseLanguage(app, index));
            QCOMPARE(LocaleSettings::instance().currentLocale(), locale);
            QCOMPARE(VeltranePreferences::getLanguage(), languageCode(locale));
            QTRY_COMPARE(app.text(QStringLiteral("accessConnectButton")), t.common.connect);
            checkKeyTexts(app, t);

            // Nothing of the language before is left on the screen.
            const QSet<QString> now = screenTexts(app);
            QCOMPARE(now.size(), english.size());
            const QSet<QString> left = QSet<QString>(now).intersect(previous);
            QVERIFY2(left.isEmpty(), qPrintable(QStringList(left.values()).join('|')));
            if (locale == AppLocale::en) {
                QCOMPARE(now, english);
            }
            previous = now;
            testing::screenshot(app, QStringLiteral("e2e_language_") + languageCode(locale));
        }

        // The last choice, Spanish, is what the next start uses.
        QVERIFY(chooseLanguage(app, 2));
        QCOMPARE(LocaleSettings::instance().currentLocale(), AppLocale::es);
        QCOMPARE(QSettings(VeltranePreferences::filePath(), QSettings::IniFormat)
                     .value(QStringLiteral("veltrane_language"))
                     .toString(),
                 QStringLiteral("es"));
        app.closeWindow();
        LocaleSettings::instance().setLocaleRaw(QStringLiteral("en")); // as a new process starts
        QVERIFY2(app.openWindow(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        QVERIFY(app.waitForItem(QStringLiteral("accessConnectButton")));
        QCOMPARE(LocaleSettings::instance().currentLocale(), AppLocale::es);
        checkKeyTexts(app, LocaleSettings::instance().translations(AppLocale::es));
        const QSet<QString> spanish = screenTexts(app);
        const QSet<QString> stillEnglish = QSet<QString>(spanish).intersect(english);
        QVERIFY2(stillEnglish.isEmpty(), qPrintable(QStringList(stillEnglish.values()).join('|')));
        testing::screenshot(app, QStringLiteral("e2e_language_kept_after_restart"));

        // The Services page reads Spanish too.
        const Translations& es = LocaleSettings::instance().translations(AppLocale::es);
        QVERIFY(app.click(QStringLiteral("sidebar_invisibleServices")));
        QVERIFY(app.waitForItem(QStringLiteral("serviceCard_s-wiki")));
        QCOMPARE(app.text(QStringLiteral("serviceStatus_s-wiki")), es.status.disconnected);
        QCOMPARE(app.text(QStringLiteral("tunnelButton_s-wiki")), es.common.connect);
        QCOMPARE(app.text(QStringLiteral("serviceStatus_s-old")), es.invisible_services.offline);
    }

    // A German desktop (nothing chosen yet): each situation is brought about as it happens, and
    // then nothing on the screen reads English. Where an error line stays up, the language is
    // changed to Italian and back under it, and it follows, prefix and message alike.
    void germanDesktopShowsNoEnglish_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("service missing") << "missing";
        QTest::newRow("service of another build") << "mismatch";
        QTest::newRow("service's address refused") << "service address";
        QTest::newRow("sign-on address refused") << "sign-on address";
    }

    void germanDesktopShowsNoEnglish() {
        QFETCH(QString, situation);
        const AppLocale de = AppLocale::de;
        const AppLocale it = AppLocale::it;
        const int german = 1; // entries of the language dialog
        const int italian = 4;
        VeltranePreferences::setDeviceLanguageProvider([] { return QStringLiteral("de"); });
        QStringList simArgs;
        if (situation == QLatin1String("mismatch")) {
            simArgs << QStringLiteral("--fault") << QStringLiteral("build-mismatch abcdef");
        } else if (situation.endsWith(QLatin1String("address"))) {
            simArgs << QStringLiteral("--fault") << QStringLiteral("scheme");
        }
        AppHarness app(SimProcess::scenario(QStringLiteral("small.json")), simArgs);

        // What the error line should read in a language; which item shows it.
        std::function<QString(AppLocale)> expected;
        QString errorItem = QStringLiteral("preBootError");
        if (situation == QLatin1String("missing")) {
            QVERIFY2(app.start(false), qPrintable(app.lastError()));
            expected = [](AppLocale locale) {
                return errorLine(locale,
                                 textOf(locale, "error.cannot_connect_to_veltraned_service") +
                                     QStringLiteral("\n\n") +
                                     textOf(locale, "error.please_check_that_the_veltraned_service_"
                                                    "is_running_syst"));
            };
        } else if (situation == QLatin1String("mismatch")) {
            QVERIFY2(app.start(), qPrintable(app.lastError()));
            expected = [](AppLocale locale) {
                return errorLine(
                    locale,
                    textOf(locale, "error.the_ci_commit_sha_does_not_match_value_of_ui_uivalue_va",
                           {{QStringLiteral("uiValue"), Config::CI_COMMIT_SHA},
                            {QStringLiteral("serviceValue"), QStringLiteral("abcdef")}}));
            };
        } else if (situation == QLatin1String("service address")) {
            QVERIFY2(testing::startSignedIn(app, QStringLiteral("pat@example.com")),
                     qPrintable(app.lastError()));
            QVERIFY(app.click(QStringLiteral("sidebar_invisibleServices")));
            QVERIFY(app.click(QStringLiteral("tunnelButton_s-wiki")));
            QTRY_COMPARE_WITH_TIMEOUT(app.text(QStringLiteral("serviceStatus_s-wiki")),
                                      textOf(de, "status.connected"), kWait);
            app.item(QStringLiteral("alertHost"))->setProperty("displayTime", 60000);
            QVERIFY(app.click(QStringLiteral("openButton_s-wiki")));
            QTRY_VERIFY_WITH_TIMEOUT(!alertText(app).isEmpty(), kWait);
            errorItem.clear();
        } else {
            QVERIFY2(app.start(), qPrintable(app.lastError()));
            QVERIFY(app.waitForRoute(AppRouterProvider::signin));
            QVERIFY(app.click(QStringLiteral("useSsoButton")));
            QVERIFY(app.type(QStringLiteral("ssoEmailInput"), QStringLiteral("sam@corp.example")));
            QVERIFY(app.click(QStringLiteral("ssoLoginButton")));
            errorItem = QStringLiteral("authError");
        }
        if (situation.endsWith(QLatin1String("address"))) {
            // The address is the service's; the words around it are ours.
            expected = [](AppLocale locale) {
                return errorLine(
                    locale,
                    textOf(locale, "error.cannot_open_the_address_address_reason",
                           {{QStringLiteral("address"), QStringLiteral("file:///etc/passwd")},
                            {QStringLiteral("reason"),
                             textOf(locale, "error.only_http_and_https_addresses_are_"
                                            "opened")}}));
            };
        }
        const auto shownError = [&] {
            return errorItem.isEmpty() ? alertText(app) : message(app, errorItem);
        };
        QTRY_VERIFY_WITH_TIMEOUT(!shownError().isEmpty(), kWait);
        QCOMPARE(LocaleSettings::instance().currentLocale(), de);
        QTRY_VERIFY(testing::detail::settled(app));
        QStringList english = englishShown(app);
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QLatin1Char('\n'))));
        QCOMPARE(shownError(), expected(de));
        QVERIFY2(shownTexts(app).contains(expected(de)), qPrintable(shownTexts(app).join('|')));
        testing::screenshot(app,
                            QStringLiteral("e2e_language_german_") +
                                QString(situation).replace(QLatin1Char(' '), QLatin1Char('_')));

        // The language changes under the error: it follows, and so does the way back.
        if (situation == QLatin1String("missing")) {
            // The retries would only repeat the same text meanwhile.
            VeltraneApplication::instance().setRebootDelay(std::chrono::minutes(1));
        }
        if (errorItem.isEmpty()) {
            QVERIFY(chooseLanguage(app, italian));
        } else {
            QVERIFY(chooseLanguageFromFooter(app, italian));
        }
        QTRY_COMPARE(shownError(), expected(it));
        if (errorItem.isEmpty()) {
            QVERIFY(chooseLanguage(app, german));
        } else {
            QVERIFY(chooseLanguageFromFooter(app, german));
        }
        QTRY_COMPARE(shownError(), expected(de));
        english = englishShown(app);
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestE2eLanguage)
#include "test_e2e_language.moc"
