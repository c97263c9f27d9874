// The texts in QML: bindings read the current tree through Tr and follow a change of language
// at once, Qt's own texts included.

#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"

#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

// Loads one QML view for the whole test case and reads its texts back from C++ while the language
// changes underneath. Two helpers do the reading: one fetches the text of a named item, the other
// calls a function of the root object. The language is process-wide state in LocaleSettings, so
// each test sets the one it needs or, like the first, relies on the English set at the start.
Q_IMPORT_QML_PLUGIN(Veltrane_I18nPlugin)

using namespace veltrane;

class TestI18nQml : public QObject {
    Q_OBJECT

private:
    // Created in initTestCase() and deleted in cleanupTestCase(), so the tests share one set of
    // live bindings.
    QQuickView* _view = nullptr;

    // Looks the item up by objectName at any depth. A missing item gives a marker with its name,
    // so the failed comparison tells which one was not found.
    QString textOf(const char* name) {
        auto* item = _view->rootObject()->findChild<QQuickItem*>(QLatin1String(name));
        return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(name);
    }

    // Untyped QML functions take and return QVariant, so the argument is passed as one. If the
    // call cannot be made, the result stays invalid and reads as an empty string.
    QVariant call(const char* function, const QVariant& argument) {
        QVariant result;
        QMetaObject::invokeMethod(_view->rootObject(), function, Q_RETURN_ARG(QVariant, result),
                                  Q_ARG(QVariant, argument));
        return result;
    }

private slots:
    void initTestCase() {
        // Set before the view is loaded, so the first evaluation of the bindings is English
        // whatever the system locale is.
        LocaleSettings::instance().setLocale(AppLocale::en);
        _view = new QQuickView;
        _view->setSource(QUrl::fromLocalFile(QStringLiteral(VELTRANE_TEST_DATA "/TextsView.qml")));
        // first() needs a non-empty list, hence the empty text when there are no errors.
        QVERIFY2(
            _view->status() == QQuickView::Ready,
            qPrintable(_view->errors().isEmpty() ? QString() : _view->errors().first().toString()));
        _view->show();
    }

    void cleanupTestCase() { delete _view; }

    void boundTextsChangeWithTheLanguage() {
        QCOMPARE(textOf("cancel"), QStringLiteral("Cancel"));
        QCOMPARE(textOf("version"), QStringLiteral("Version 1.0"));
        QCOMPARE(textOf("nested"),
                 QStringLiteral("Select Master node\n(Your data exits from this node)"));
        QCOMPARE(textOf("keyword"), QStringLiteral("Delete"));
        QCOMPARE(textOf("byKey"), QStringLiteral("Error: x"));
        QCOMPARE(textOf("qtOwn"), QStringLiteral("Cancel"));
        QCOMPARE(textOf("language"), QStringLiteral("en Italiano"));

        // No waiting: the bindings are evaluated again while the language is being set.
        LocaleSettings::instance().setLocaleRaw(QStringLiteral("de-AT"));
        QCOMPARE(textOf("cancel"), QStringLiteral("Abbrechen"));
        QCOMPARE(textOf("version"), QStringLiteral("Version 1.0"));
        QCOMPARE(
            textOf("nested"),
            QStringLiteral(
                "Master-Knoten auswählen\n(Über diesen Knoten verlassen Ihre Daten das Netzwerk)"));
        QCOMPARE(textOf("keyword"), QStringLiteral("Löschen"));
        QCOMPARE(textOf("byKey"), QStringLiteral("Fehler: x"));
        QCOMPARE(textOf("qtOwn"), QStringLiteral("Abbrechen"));
        // The raw tag was de-AT, yet the current language reads de: the region is dropped and the
        // German texts are used.
        QCOMPARE(textOf("language"), QStringLiteral("de Italiano"));

        // Goes from one translated language straight to another, so Qt's own text must leave
        // German as well.
        LocaleSettings::instance().setLocale(AppLocale::it);
        QCOMPARE(textOf("cancel"), QStringLiteral("Annulla"));
        QCOMPARE(textOf("version"), QStringLiteral("Versione 1.0"));
        QCOMPARE(textOf("qtOwn"), QStringLiteral("Annulla"));
    }

    // Every key reads in QML exactly as in C++, in every language: plain texts as properties
    // named like the key (C++ keywords too), parameterised texts as functions.
    void everyKeyReadsAsInCpp() {
        for (AppLocale locale : kAppLocales) {
            LocaleSettings::instance().setLocale(locale);
            // Fetched again after each change of language, so the expected texts come from the
            // same tree that QML is reading.
            const Translations& tree = LocaleSettings::instance().currentTranslations();
            for (const char* key : Translations::keyList()) {
                const TranslationEntry entry = tree[key];
                const QVariant read = call("readKey", QString::fromLatin1(key));
                // A parameterised entry has no finished text to compare, so only its being a
                // function in QML is checked.
                QCOMPARE(read.toString(),
                         entry.isFunction() ? QStringLiteral("function") : entry.text());
            }
        }
    }

    void wrongCallsRaiseErrors() {
        LocaleSettings::instance().setLocale(AppLocale::fr);
        // A number is accepted as a parameter and put into the text as 2.
        QCOMPARE(call("callWith", QVariantMap{{"version", 2}}).toString(),
                 QStringLiteral("Version 2"));
        QStringList logged;
        // The errors provoked below are expected, so they are kept off the console and collected
        // instead.
        Logger::instance().setConsole(false);
        Logger::instance().setSink([&](LogLevel, const QString& line) { logged << line; });
        const QString missing = call("callWith", QVariantMap{}).toString();
        const QString byKey = call("lookup", QStringLiteral("common.version_version")).toString();
        // The sink refers to a local list, so it has to be removed before this function ends. The
        // checks come after this because a failing QVERIFY2 returns at once and would leave the
        // sink in place.
        Logger::instance().setSink({});
        Logger::instance().setConsole(true);
        QVERIFY2(missing.startsWith("error: common.version_version: missing parameter 'version'"),
                 qPrintable(missing));
        QVERIFY2(byKey.startsWith("error: common.version_version: missing parameter 'version'"),
                 qPrintable(byKey));
        // Two wrong calls, one through the function and one by key, give exactly one log line
        // each.
        QCOMPARE(logged.size(), 2);
        QVERIFY2(logged[0].contains("missing parameter 'version'"), qPrintable(logged[0]));
        // Keys are case-sensitive: common.OK is unknown and gives undefined without raising an
        // error, while common.ok is found.
        QCOMPARE(call("lookup", QStringLiteral("common.OK")).toString(),
                 QStringLiteral("undefined"));
        QCOMPARE(call("lookup", QStringLiteral("common.ok")).toString(), QStringLiteral("OK"));
    }
};

// QQuickView needs a GUI application, which this macro creates.
QTEST_MAIN(TestI18nQml)
#include "test_i18n_qml.moc"
