// The catalogue generator refuses translation sources that break the base language's rule, and
// says which file and which key.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the real generator as a child process and judges it from outside, by its exit code, its
// error output and the files it leaves. One helper starts it with a fresh output directory and
// returns these three results; the tests differ only in the sources they pass. Both paths are
// string literals supplied by the build.
const QString kGenerator = QStringLiteral(VELTRANE_I18N_GENERATOR);
const QString kFixtures = QStringLiteral(VELTRANE_TEST_DATA "/generator");

// The outcome of one run; written holds the bare names of the files found in the output directory.
struct Run {
    int exitCode;
    QString errors;
    QStringList written;
};

// The output directory goes first on the command line, then the sources. It is deleted when this
// function returns, so its listing is taken before that.
Run generate(const QStringList& sources) {
    QTemporaryDir out;
    QProcess process;
    process.start(kGenerator, QStringList{out.path()} + sources);
    // Covers a program that cannot be started, one that takes over 60 seconds and one that
    // crashes. The tests expect 0 or 1, so -1 can satisfy none of them.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        return {-1, QStringLiteral("generator did not finish"), {}};
    }
    // entryList() sorts by name by default, which lets a test compare the result with a fixed
    // list.
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError()),
            QDir(out.path()).entryList(QDir::Files)};
}

} // namespace

class TestI18nGenerator : public QObject {
    Q_OBJECT

private slots:
    // The first column names a fixture directory holding a de.json; the second is the text
    // expected right after that file's path and a colon.
    void refusesBrokenSources_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("message");

        QTest::newRow("missing key") << "missing_key"
                                     << "lacks key 'common.no'";
        QTest::newRow("extra key") << "extra_key"
                                   << "has extra key 'common.maybe'";
        QTest::newRow("changed parameter")
            << "changed_parameter"
            << "key 'common.version_version' has parameters {versio} but en.json has {version}";
        QTest::newRow("line breaks") << "line_breaks"
                                     << "key 'advanced.select_master_node' has 0 line break(s) "
                                        "but en.json has 1";
        QTest::newRow("order") << "out_of_order"
                               << "key 'common.no' is out of order";
        QTest::newRow("duplicate") << "duplicate_key"
                                   << "key 'common.ok' appears twice";
        QTest::newRow("not a text") << "not_a_text"
                                    << "key 'common.ok' must be a text or a section";
        QTest::newRow("broken JSON") << "broken_json"
                                     << "is not valid JSON";
        QTest::newRow("invalid name") << "invalid_name"
                                      << "key 'common.OK' has an invalid name";
    }

    void refusesBrokenSources() {
        QFETCH(QString, fixture);
        QFETCH(QString, message);
        const QString file = kFixtures + u'/' + fixture + QStringLiteral("/de.json");
        const Run run = generate({kFixtures + QStringLiteral("/en.json"), file});
        QCOMPARE(run.exitCode, 1);
        // The path has to come back exactly as it was passed. Other messages may stand beside the
        // expected one.
        QVERIFY2(run.errors.contains(file + QStringLiteral(": ") + message),
                 qPrintable(run.errors));
        // One bad source stops all output, including anything for the base language.
        QVERIFY2(run.written.isEmpty(), qPrintable(run.written.join(u' ')));
    }

    void acceptsConformingSources() {
        const Run run = generate(
            {kFixtures + QStringLiteral("/en.json"), kFixtures + QStringLiteral("/valid/de.json")});
        // Compared before the exit code, so that a failure shows what the generator said. Even a
        // warning would fail here.
        QCOMPARE(run.errors, QString());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.written, (QStringList{"translations.g.cpp", "translations.g.h",
                                           "translations_qml.g.cpp", "translations_qml.g.h"}));
    }

    // The second path reaches the same en.json by another spelling, so comparing path strings
    // would not reveal the repeat. Both complaints are expected from a single run, so the
    // generator must go on after the first problem.
    void refusesUnreadableAndRepeatedLanguages() {
        const Run run = generate({kFixtures + QStringLiteral("/en.json"),
                                  kFixtures + QStringLiteral("/valid/../en.json"),
                                  QStringLiteral(VELTRANE_TEST_DATA "/generator/nowhere/fr.json")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains(QStringLiteral("nowhere/fr.json: cannot be read")),
                 qPrintable(run.errors));
        QVERIFY2(run.errors.contains(QStringLiteral("language 'en' is given twice")),
                 qPrintable(run.errors));
    }
};

// QProcess needs only a core application, so no display is required.
QTEST_GUILESS_MAIN(TestI18nGenerator)
#include "test_i18n_generator.moc"
