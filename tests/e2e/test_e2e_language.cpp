// Changing the language as a person does: from the account menu, to each of the five languages
// and back to English. Every text on the screen changes with it, and the next start of the
// program (a new window reading the same config folder) comes up in the language chosen last.

#include "e2e_support.h"
#include "veltrane_app/providers/auth_provider.h"
#include "veltrane_runtime/preferences.h"

#include <QSettings>

using namespace veltrane;
using namespace veltrane::e2e;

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
    void cleanup() { LocaleSettings::instance().setLocaleRaw(QStringLiteral("en")); }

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
};

QTEST_MAIN(TestE2eLanguage)
#include "test_e2e_language.moc"
