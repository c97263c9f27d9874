// veltrane-screenshots [--out DIR] [--lang CODE[,CODE...]] [--appearance light|dark|light,dark]
//
// Writes every screen and dialog of the program, in every language (or the ones named), as
// PNG files under DIR/<language>/ (the light appearance) and DIR/dark/<language>/ (the dark). Exit
// status 0 when every screen came up, 1 when any did not (each is named on standard error), 2 for a
// bad option.

#include "tools/screenshots/screen_tour.h"
#include "veltrane_app/components/theme_state.h"
#include "veltrane_i18n/locale_settings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QTextStream>
#include <vector>

using namespace veltrane;

int main(int argc, char* argv[]) {
    // Pictures are taken offscreen with the software renderer, as the window tests do, unless
    // the caller chose otherwise.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) {
        qputenv("QT_QUICK_BACKEND", "software");
    }
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);

    QStringList all;
    for (const AppLocale locale : AppLocaleUtils::instance().locales()) {
        all << localeParts(locale).language;
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes every screen and dialog of Veltrane Ilvex as PNG files."));
    parser.addHelpOption();
    const QCommandLineOption outOption(
        QStringLiteral("out"), QStringLiteral("Folder of the pictures (one folder per language)."),
        QStringLiteral("dir"), QStringLiteral(VELTRANE_SCREENSHOTS_DEFAULT_DIR));
    const QCommandLineOption langOption(
        QStringLiteral("lang"),
        QStringLiteral("Languages, comma-separated (default: all of %1).").arg(all.join(',')),
        QStringLiteral("codes"), all.join(','));
    const QCommandLineOption appearanceOption(
        QStringLiteral("appearance"),
        QStringLiteral("Appearances, comma-separated: light, dark (default: both)."),
        QStringLiteral("names"), QStringLiteral("light,dark"));
    parser.addOption(outOption);
    parser.addOption(langOption);
    parser.addOption(appearanceOption);
    if (!parser.parse(QCoreApplication::arguments())) {
        err << parser.errorText() << "\n";
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        parser.showHelp(0);
    }
    const QStringList languages =
        parser.value(langOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& language : languages) {
        if (!all.contains(language)) {
            err << "veltrane-screenshots: unknown language '" << language
                << "' (known: " << all.join(',') << ")\n";
            return 2;
        }
    }
    std::vector<theme::Appearance> appearances;
    for (const QString& name :
         parser.value(appearanceOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        theme::Appearance appearance = theme::Appearance::Light;
        if (!ThemeState::parse(name, &appearance)) {
            err << "veltrane-screenshots: unknown appearance '" << name
                << "' (known: light,dark)\n";
            return 2;
        }
        appearances.push_back(appearance);
    }
    const QString outDir = QDir(parser.value(outOption)).absolutePath();

    int written = 0;
    QStringList failed;
    for (const theme::Appearance appearance : appearances) {
        // Set before the tour's windows are made, so their first frame is in this appearance.
        ThemeState::instance().setAppearance(appearance);
        const bool dark = appearance == theme::Appearance::Dark;
        const QString dir = dark ? outDir + QStringLiteral("/dark") : outDir;
        for (const QString& language : languages) {
            screenshots::ScreenTour tour(dir, language);
            tour.run();
            written += int(tour.written().size());
            for (const QString& name : tour.failures()) {
                failed << (dark ? QStringLiteral("dark/") : QString()) + language +
                              QLatin1Char('/') + name;
            }
        }
    }
    err << "veltrane-screenshots: " << written << " pictures in " << outDir;
    if (!failed.isEmpty()) {
        err << "; " << failed.size() << " screens did not come up: " << failed.join(", ");
    }
    err << "\n";
    return failed.isEmpty() ? 0 : 1;
}
