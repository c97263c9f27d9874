#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace veltrane::testing {
class AppHarness;
}

namespace veltrane::screenshots {

// A walk through every screen and dialog of the program in one language, each written as
// <outDir>/<language>/<NN>_<name>.png. The real window runs offscreen against veltraned-sim
// (the demo scenario). A screen that does not come up is reported on standard error and the
// walk goes on; failures() lists them.
class ScreenTour {
public:
    ScreenTour(QString outDir, QString language);

    void run();
    const QStringList& written() const { return _written; }
    const QStringList& failures() const { return _failures; }

private:
    using Steps = std::function<QString()>; // what failed, empty when the screen is up

    // Starts a fresh program in this tour's language; false (reported for `names`) when it
    // did not come up.
    bool begin(testing::AppHarness& app, const QStringList& names);
    // Wait for the sign-in form once the boot has settled, or for the loaded Access page;
    // false (reported for `names`) when it does not come.
    bool waitForSignIn(testing::AppHarness& app, const QStringList& names);
    bool waitForAccess(testing::AppHarness& app, const QStringList& names);
    void applyLanguage() const;
    // Runs `steps`, then writes the picture once animations rest.
    bool shot(testing::AppHarness& app, const QString& name, const Steps& steps);
    void fail(const QString& name, const QString& why);
    // Reports every one of `names`, keeping a picture of what the window showed instead in
    // <outDir>/<language>/failed/.
    void failAll(testing::AppHarness& app, const QStringList& names, const QString& why);
    QString keepFailedPicture(testing::AppHarness& app, const QString& name) const;
    // Closes whatever dialog or menu is open, as Escape does.
    static bool dismiss(testing::AppHarness& app);

    void loadingScreens();
    void signInScreens();
    void secondFactorScreen();
    void upgradeScreen();
    void mainScreens();
    void accessConnectedScreens();

    QString _scenarioSignedIn;
    QString _scenarioUpgrade;
    QString _outDir;
    QString _language;
    QStringList _written;
    QStringList _failures;
};

} // namespace veltrane::screenshots
