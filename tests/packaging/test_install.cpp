// `cmake --install` of this build tree into temporary prefixes: the program, its private
// notifier, the menu entry, the icon theme files and the AppStream description are where a
// desktop looks for them, pass the freedesktop validators, and the installed program runs.

#include "veltrane_config/config.h"
#include "veltrane_runtime/notification_desktop.h"
#include "veltrane_runtime/run_on_boot_desktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace veltrane;

namespace {
const QString kDesktopFile = QStringLiteral("veltrane-ilvex.desktop");
const QString kMetainfoFile = QStringLiteral("example.veltrane.ilvex.metainfo.xml");

struct Run {
    int exitCode = -1;
    QString output; // standard output and error together
};

Run run(const QString& program, const QStringList& args,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    Run result;
    if (!process.waitForStarted(10000)) {
        result.output = program + QStringLiteral(": ") + process.errorString();
        return result;
    }
    process.waitForFinished(120000);
    result.output = QString::fromUtf8(process.readAll());
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// The keys of the [Desktop Entry] group.
QMap<QString, QString> desktopEntry(const QString& path) {
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return keys;
    }
    bool inGroup = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
        } else if (inGroup && line.contains(QLatin1Char('='))) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
        }
    }
    return keys;
}

bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

void touchExecutable(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
} // namespace

class TestInstall : public QObject {
    Q_OBJECT

    QTemporaryDir _tmp;
    // Installed with a plain --prefix, as a user installs into ~/.local.
    QString _userPrefix;

    // Installs into DESTDIR + prefix; the root of what was laid down.
    QString install(const QString& prefix, const QString& destdir) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DESTDIR"));
        if (!destdir.isEmpty()) {
            env.insert(QStringLiteral("DESTDIR"), destdir);
        }
        const Run result = run(QStringLiteral(VELTRANE_CMAKE_COMMAND),
                               {QStringLiteral("--install"), QStringLiteral(VELTRANE_BUILD_DIR),
                                QStringLiteral("--prefix"), prefix},
                               env);
        if (result.exitCode != 0) {
            qWarning().noquote() << result.output;
            return {};
        }
        return destdir + prefix;
    }

private slots:
    void initTestCase() {
        QVERIFY(_tmp.isValid());
        _userPrefix = _tmp.filePath(QStringLiteral("home/.local"));
        QVERIFY(!install(_userPrefix, {}).isEmpty());
    }

    void layout_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("destdir");
        QTest::newRow("user prefix") << QStringLiteral("home/.local") << QString();
        // A distribution package: staged under DESTDIR, run from /usr.
        QTest::newRow("staged for /usr") << QStringLiteral("/usr") << QStringLiteral("stage");
    }

    void layout() {
        QFETCH(QString, prefix);
        QFETCH(QString, destdir);
        if (destdir.isEmpty()) {
            prefix = _tmp.filePath(prefix);
        } else {
            destdir = _tmp.filePath(destdir);
            QVERIFY(!install(prefix, destdir).isEmpty());
        }
        const QString root = destdir + prefix;

        QVERIFY(isExecutableFile(root + "/bin/veltrane-ilvex"));
        // The notifier is a private helper: off PATH, where the program looks for it.
        const QString notifier = root + "/libexec/veltrane-ilvex/notifu";
        QVERIFY(isExecutableFile(notifier));
        QVERIFY(!QFileInfo::exists(root + "/bin/notifu"));
        QCOMPARE(PushNotificationSingleton::notifierPathFor(root + "/bin"), notifier);
        // The development service only on request.
        QCOMPARE(isExecutableFile(root + "/bin/veltraned-sim"),
                 bool(VELTRANE_EXPECT_SIM_INSTALLED));

        // The menu entry starts the installed program by its path, without the staging folder.
        const QString entryPath = root + "/share/applications/" + kDesktopFile;
        const auto entry = desktopEntry(entryPath);
        QCOMPARE(entry.value("Exec"), prefix + "/bin/veltrane-ilvex");
        QCOMPARE(entry.value("TryExec"), entry.value("Exec"));
        QCOMPARE(entry.value("Name"), Config::APP_NAME);
        QCOMPARE(entry.value("Categories"), QStringLiteral("Network;"));
        // Qt names the X11 window class after the application.
        QCOMPARE(entry.value("StartupWMClass"), Config::APP_NAME);
        const QString icon = entry.value("Icon");
        QCOMPARE(icon, QStringLiteral("veltrane-ilvex"));

        // The icon in the theme: the drawing and every rendered size, each as large as its folder.
        const QString theme = root + "/share/icons/hicolor/";
        QVERIFY(QFileInfo::exists(theme + "scalable/apps/" + icon + ".svg"));
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
            const QString png = theme + QStringLiteral("%1x%1/apps/").arg(size) + icon + ".png";
            QImageReader reader(png);
            QVERIFY2(reader.canRead(), qPrintable(png));
            QCOMPARE(reader.size(), QSize(size, size));
        }

        // The software centre's description names this version and this entry.
        QFile metainfo(root + "/share/metainfo/" + kMetainfoFile);
        QVERIFY(metainfo.open(QIODevice::ReadOnly));
        const QString xml = QString::fromUtf8(metainfo.readAll());
        QVERIFY(xml.contains("<launchable type=\"desktop-id\">" + kDesktopFile + "</launchable>"));
        QVERIFY(xml.contains(QRegularExpression("<release version=\"" +
                                                QRegularExpression::escape(Config::APP_VERSION) +
                                                "\" date=\"\\d{4}-\\d{2}-\\d{2}\"/>")));

        // The menu and the software centre speak the program's languages.
        QVERIFY(xml.contains(QLatin1String("<project_license>")));
        QVERIFY(xml.contains(QLatin1String("<screenshot type=\"default\">")));
        for (const char* lang : {"de", "es", "fr", "it"}) {
            const QString tag = QStringLiteral("[%1]").arg(QLatin1String(lang));
            for (const char* key : {"Name", "GenericName", "Comment"}) {
                QVERIFY2(!entry.value(key + tag).isEmpty(), qPrintable(key + tag));
            }
            QVERIFY(entry.value("Comment" + tag) != entry.value("Comment"));
            const QString attr = QStringLiteral(" xml:lang=\"%1\">").arg(QLatin1String(lang));
            QCOMPARE(xml.count("<summary" + attr), 1);
            QCOMPARE(xml.count("<p" + attr), xml.count(QLatin1String("<p>")));
            QCOMPARE(xml.count("<li" + attr), xml.count(QLatin1String("<li>")));
        }

        // One window per session: the running program hands a second launch over to its window
        // (single_instance.h), and the entry says so in the form Debian 12's validator knows:
        // version 1.4 of the format and GNOME's own key, since the standard SingleMainWindow
        // came with version 1.5, which that validator refuses.
        QCOMPARE(entry.value("Version"), QStringLiteral("1.4"));
        QCOMPARE(entry.value("X-GNOME-SingleWindow"), QStringLiteral("true"));
        QVERIFY(!entry.contains("SingleMainWindow"));
        const Run desktop = run(QStringLiteral("desktop-file-validate"), {entryPath});
        QVERIFY2(desktop.exitCode == 0 && desktop.output.trimmed().isEmpty(),
                 qPrintable(desktop.output +
                            "\n(desktop-file-validate is in desktop-file-utils, see setup.sh)"));
        const Run appstream = run(QStringLiteral("appstreamcli"),
                                  {"validate", "--no-net", "--explain", metainfo.fileName()});
        QVERIFY2(appstream.exitCode == 0,
                 qPrintable(appstream.output + "\n(appstreamcli is in appstream, see setup.sh)"));

        // The installed program starts; --version needs no window system.
        const Run version = run(root + "/bin/veltrane-ilvex", {QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        QVERIFY2(version.output.startsWith(Config::APP_NAME + " " + Config::APP_VERSION + " "),
                 qPrintable(version.output));
    }

    // The command line beside the program: Qt Core only, its manual page, and completions for
    // bash, zsh and fish where those shells look for them, naming its commands and values.
    void commandLine() {
        const QString root = _userPrefix;
        const QString program = root + "/bin/veltrane";
        QVERIFY(isExecutableFile(program));
        const Run version = run(program, {QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        QVERIFY2(version.output.startsWith("veltrane " + Config::APP_VERSION + " (build "),
                 qPrintable(version.output));
        const Run needed = run(QStringLiteral("readelf"), {"-d", program});
        QCOMPARE(needed.exitCode, 0);
        const QRegularExpression qtLibrary(QStringLiteral("\\[libQt6(\\w+)\\.so"));
        QStringList qtModules;
        for (auto it = qtLibrary.globalMatch(needed.output); it.hasNext();) {
            qtModules << it.next().captured(1);
        }
        QCOMPARE(qtModules, QStringList{QStringLiteral("Core")});

        const QString manual = root + "/share/man/man1/veltrane.1";
        QFile page(manual);
        QVERIFY2(page.open(QIODevice::ReadOnly), "the manual page (help2man, see setup.sh)");
        const QString roff = QString::fromUtf8(page.readAll());
        for (const char* part : {".SH SYNOPSIS", ".SH COMMANDS", ".SH ENVIRONMENT",
                                 "veltrane connect", "\\-\\-kill\\-switch", "Exit status"}) {
            QVERIFY2(roff.contains(QLatin1String(part)), part);
        }
        const Run man = run(QStringLiteral("man"), {"-l", manual});
        QVERIFY2(man.exitCode == 0 && man.output.contains("veltrane watch"), qPrintable(man.output));

        const QString bash = root + "/share/bash-completion/completions/veltrane";
        QVERIFY(QFileInfo::exists(root + "/share/zsh/site-functions/_veltrane"));
        QVERIFY(QFileInfo::exists(root + "/share/fish/vendor_completions.d/veltrane.fish"));
        // What bash offers after a few words, asked as bash asks its completion function.
        const auto offered = [&](const QString& words, int current) {
            const Run r = run(QStringLiteral("bash"),
                              {"-c", QStringLiteral("source '%1'; COMP_WORDS=(%2); COMP_CWORD=%3; "
                                                    "_veltrane; echo \"${COMPREPLY[*]}\"")
                                         .arg(bash, words)
                                         .arg(current)});
            return r.output.trimmed();
        };
        QCOMPARE(offered(QStringLiteral("veltrane con"), 1), QStringLiteral("connect"));
        QCOMPARE(offered(QStringLiteral("veltrane connect --kill-switch ''"), 3),
                 QStringLiteral("on off"));
        QCOMPARE(offered(QStringLiteral("veltrane services s"), 2), QStringLiteral("start stop"));
        QCOMPARE(offered(QStringLiteral("veltrane status --"), 2),
                 QStringLiteral("--json --help --version --verbose"));

        // The values the service decides come from the program's own lists, its first word of
        // each line. A stand-in answers for it here, printing lines as the program prints them.
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        QFile standIn(bin.filePath(QStringLiteral("veltrane")));
        QVERIFY(standIn.open(QIODevice::WriteOnly));
        standIn.write("#!/bin/sh\n"
                      "case \"$1\" in\n"
                      "countries) printf 'DE  Germany\\nFR  France\\n' ;;\n"
                      "services) printf 'svc-wiki  Team Wiki (Northwind, Online): Connected\\n' ;;\n"
                      "esac\n");
        standIn.close();
        QVERIFY(standIn.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8() + ':' + path);
        const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
        QCOMPARE(offered(QStringLiteral("veltrane connect --country ''"), 3),
                 QStringLiteral("DE FR"));
        QCOMPARE(offered(QStringLiteral("veltrane services start sv"), 3),
                 QStringLiteral("svc-wiki"));
        // fish, asked as it asks itself; each candidate on a line, its description after a tab.
        const QString fish = root + "/share/fish/vendor_completions.d/veltrane.fish";
        const auto fishOffers = [&](const QString& line) {
            const Run r = run(QStringLiteral("fish"),
                              {"--no-config", "-c",
                               QStringLiteral("source '%1'; and complete -C '%2'").arg(fish, line)});
            QStringList words;
            for (const QString& entry : r.output.split(u'\n', Qt::SkipEmptyParts)) {
                words << entry.section(u'\t', 0, 0);
            }
            return words.join(u' ');
        };
        QCOMPARE(fishOffers(QStringLiteral("veltrane con")), QStringLiteral("connect"));
        QCOMPARE(fishOffers(QStringLiteral("veltrane connect --country ")),
                 QStringLiteral("DE FR"));
        QCOMPARE(fishOffers(QStringLiteral("veltrane services start ")),
                 QStringLiteral("svc-wiki"));
        QCOMPARE(fishOffers(QStringLiteral("veltrane connect --kill-switch ")),
                 QStringLiteral("off on"));
        // zsh reads the file as a completion function.
        const Run zsh = run(QStringLiteral("zsh"),
                            {"-n", root + "/share/zsh/site-functions/_veltrane"});
        QVERIFY2(zsh.exitCode == 0, qPrintable(zsh.output));
    }

    // The start-at-login entry the program writes describes the same program as the menu entry:
    // one id, name, icon and command line, so desktops show and start it alike.
    void autostartEntryMatchesTheMenuEntry() {
        const auto menu = desktopEntry(_userPrefix + "/share/applications/" + kDesktopFile);
        QVERIFY(!menu.isEmpty());

        QTemporaryDir config;
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        RunOnBoot::init(Config::APP_NAME, _userPrefix + "/bin/veltrane-ilvex");
        QVERIFY(RunOnBoot::setEnabled(true));
        QCOMPARE(QFileInfo(RunOnBoot::entryPath()).fileName(), kDesktopFile);
        const auto autostart = desktopEntry(RunOnBoot::entryPath());
        for (const char* key : {"Type", "Name", "TryExec", "Icon", "Terminal"}) {
            QCOMPARE(autostart.value(key), menu.value(key));
        }
        // At login the same command starts in the panel.
        QCOMPARE(autostart.value("Exec"), menu.value("Exec") + QStringLiteral(" --hidden"));
    }

    // A prefix the menu entry cannot name is refused before anything is laid down, so a
    // refused install leaves no half-installed program behind.
    void refusedPrefixInstallsNothing() {
        const QString prefix = _tmp.filePath(QStringLiteral("my apps/prefix"));
        QVERIFY(install(prefix, {}).isEmpty());
        QVERIFY2(!QFileInfo::exists(prefix) || QDir(prefix).isEmpty(), qPrintable(prefix));
    }

    // Where the program looks for its notifier, for the layouts it runs from.
    void notifierLookup_data() {
        QTest::addColumn<bool>("beside");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("expected"); // relative to the prefix
        QTest::newRow("build tree") << true << false << "bin/notifu";
        QTest::newRow("beside wins") << true << true << "bin/notifu";
        QTest::newRow("installed") << false << true << "libexec/veltrane-ilvex/notifu";
        // Nothing to start: the path beside, whose start fails quietly.
        QTest::newRow("none") << false << false << "bin/notifu";
    }

    void notifierLookup() {
        QFETCH(bool, beside);
        QFETCH(bool, installed);
        QFETCH(QString, expected);
        QTemporaryDir prefix;
        QVERIFY(prefix.isValid());
        QDir().mkpath(prefix.filePath("bin"));
        if (beside) {
            touchExecutable(prefix.filePath("bin/notifu"));
        }
        if (installed) {
            touchExecutable(prefix.filePath("libexec/veltrane-ilvex/notifu"));
        }
        QCOMPARE(PushNotificationSingleton::notifierPathFor(prefix.filePath("bin")),
                 prefix.filePath(expected));
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
