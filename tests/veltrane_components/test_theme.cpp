// The theme's roles in both appearances: the contrast of every pair of roles that is drawn one
// on the other (WCAG 2 relative luminance), and the appearance reaching QML and the C++ look
// decisions while a window is open.

#include "veltrane_app/components/theme_state.h"
#include "veltrane_app/components/vt_button_look.h"
#include "veltrane_app/components/vt_theme.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <memory>

// Tests the role table first as plain numbers, then as live state. Small helpers turn two colours
// into a contrast ratio, which a table of role pairs compares with a minimum in both appearances;
// selected light constants and the hues of the gradients are pinned directly. The live test
// switches the ThemeState singleton and reads the result back through a QML object and a button
// look. That singleton outlives each test, so cleanup() puts it back to Light. The plugin import
// links the static QML module in, so that the inline QML can import it.
Q_IMPORT_QML_PLUGIN(Veltrane_ComponentsPlugin)

using namespace veltrane;
using theme::Appearance;
using theme::Role;

// QTest keeps table cells as QVariant, so both enums need a metatype before addColumn and QFETCH
// can carry them. The macro has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(veltrane::theme::Role)
Q_DECLARE_METATYPE(veltrane::theme::Appearance)

namespace {

// Undoes the sRGB encoding of one 0..255 channel, giving linear light in 0..1. Dark values take
// the straight segment: 10 gives 0.0392 and is divided by 12.92, while 11 gives 0.0431 and already
// takes the power curve.
double channel(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white gives 1. Alpha is ignored here, which is why
// contrast() blends the foreground before calling this.
double luminance(QRgb rgb) {
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
           0.0722 * channel(qBlue(rgb));
}

// A translucent foreground is first laid over its (opaque) background, as the screen shows it.
double contrast(QRgb fg, QRgb bg) {
    const double a = qAlpha(fg) / 255.0;
    // Blends one channel and rounds to the nearest whole value. Black with alpha 128 over white
    // gives 255 * (1 - 128/255) = 127.
    auto mix = [a](int f, int b) {
        return static_cast<int>(std::lround(f * a + b * (1 - a)));
    };
    const QRgb shown =
        qRgb(mix(qRed(fg), qRed(bg)), mix(qGreen(fg), qGreen(bg)), mix(qBlue(fg), qBlue(bg)));
    const double l1 = luminance(shown);
    const double l2 = luminance(bg);
    // The lighter colour always goes on top, so the ratio is at least 1 and does not depend on
    // which of the two is the text. The 0.05 also keeps the divisor above zero for black: white on
    // black is 1.05 / 0.05 = 21.
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

// WCAG minimum ratios: 4.5 for text of normal size, 3 for large text and for the parts that
// identify a control or its state.
constexpr double kBodyText = 4.5;
constexpr double kLargeOrState = 3.0;

} // namespace

class TestTheme : public QObject {
    Q_OBJECT

private slots:
    // QTest runs this after each test function and each data row, also when a failed check has
    // returned early, so a test that stops while dark does not affect the next one.
    void cleanup() { ThemeState::instance().setAppearance(Appearance::Light); }

    void contrastOfRolesDrawnOnEachOther_data() {
        QTest::addColumn<Role>("fg");
        QTest::addColumn<Role>("bg");
        QTest::addColumn<double>("minimum");
        // The light look keeps the product's original colours pixel for pixel; these pairs fell
        // short there before the dark look existed, and are expected to (an unexpected pass
        // means the table is out of date).
        QTest::addColumn<bool>("lightFallsShort");

        struct Pair {
            const char* what;
            Role fg;
            Role bg;
            double minimum;
            bool lightFallsShort;
        };
        // A pair may appear twice with different minimums. Link on Card is expected to miss 4.5 as
        // text but to reach 3 as a checked box, so its light ratio has to lie between the two.
        const Pair pairs[] = {
            {"text on window", Role::Text, Role::Surface, kBodyText, false},
            {"text on card", Role::Text, Role::Card, kBodyText, false},
            {"text on dialog", Role::Text, Role::Dialog, kBodyText, false},
            {"secondary text on card", Role::SecondaryText, Role::Card, kBodyText, true},
            {"secondary text on dialog", Role::SecondaryText, Role::Dialog, kBodyText, true},
            {"link on card", Role::Link, Role::Card, kBodyText, true},
            {"link on dialog", Role::Link, Role::Dialog, kBodyText, true},
            {"error line on card", Role::Error, Role::Card, kBodyText, true},
            {"error line on window", Role::Error, Role::Surface, kBodyText, true},
            {"offline service on card", Role::Offline, Role::Card, kBodyText, false},
            {"selected entry in dialog", Role::SelectedEntry, Role::Dialog, kBodyText, true},
            {"alert text on alert bar", Role::OnAlertBar, Role::AlertBar, kBodyText, false},
            {"map label text on its box", Role::MapLabelText, Role::MapLabel, kBodyText, false},
            {"top bar text, light end", Role::OnDark, Role::TopBarStart, kBodyText, false},
            {"top bar text, dark end", Role::OnDark, Role::TopBarEnd, kBodyText, false},
            {"log path in dialog", Role::LogLink, Role::Dialog, kBodyText, true},
            {"selected section label", Role::SidebarActive, Role::Card, kBodyText, true},
            {"group count on bubble", Role::MapGroupText, Role::MapMarker, kBodyText, true},
            // Large text: the 18 px bold labels of the filled buttons.
            {"button label on primary start", Role::OnAccent, Role::PrimaryStart, kLargeOrState,
             true},
            {"button label on primary end", Role::OnAccent, Role::PrimaryEnd, kLargeOrState, false},
            {"button label on danger start", Role::OnAccent, Role::DangerStart, kLargeOrState,
             false},
            {"button label on danger end", Role::OnAccent, Role::DangerEnd, kLargeOrState, false},
            // Parts that show a control's state.
            {"focus ring on window", Role::FocusRing, Role::Surface, kLargeOrState, false},
            {"focus ring on card", Role::FocusRing, Role::Card, kLargeOrState, false},
            {"focus ring on dialog", Role::FocusRing, Role::Dialog, kLargeOrState, false},
            {"ring on top bar", Role::Accent, Role::TopBarStart, kLargeOrState, false},
            {"ring on alert bar", Role::Accent, Role::AlertBar, kLargeOrState, false},
            {"field and box outline on card", Role::Text, Role::Card, kLargeOrState, false},
            {"checked box on card", Role::Link, Role::Card, kLargeOrState, false},
            {"check mark on checked box", Role::CheckMark, Role::Link, kLargeOrState, false},
            {"check mark on text-coloured box", Role::CheckMark, Role::Text, kLargeOrState, false},
            {"other sections' icons", Role::SidebarInactive, Role::Card, kLargeOrState, false},
            {"active status dot on card", Role::StatusActive, Role::Card, kLargeOrState, true},
            {"inactive status dot on card", Role::StatusInactive, Role::Card, kLargeOrState, true},
            {"node marker on land", Role::MapMarker, Role::MapLand, kLargeOrState, true},
            {"node marker on sea", Role::MapMarker, Role::MapSea, kLargeOrState, true},
        };
        // The description becomes the row name, which is what a failure report shows.
        for (const Pair& p : pairs) {
            QTest::newRow(p.what) << p.fg << p.bg << p.minimum << p.lightFallsShort;
        }
    }

    void contrastOfRolesDrawnOnEachOther() {
        QFETCH(Role, fg);
        QFETCH(Role, bg);
        QFETCH(double, minimum);
        QFETCH(bool, lightFallsShort);

        const double dark =
            contrast(theme::value(fg, Appearance::Dark), theme::value(bg, Appearance::Dark));
        const double light =
            contrast(theme::value(fg, Appearance::Light), theme::value(bg, Appearance::Light));
        // Logged before any check, so the measured ratios are also there for a row that fails.
        qInfo("%s on %s: light %.2f:1, dark %.2f:1 (at least %.1f:1)", theme::colours(fg).name,
              theme::colours(bg).name, light, dark, minimum);
        // The dark check has to come before QEXPECT_FAIL, which applies to the next check only. In
        // this order a dark pair that falls short is a real failure, whatever the light flag says.
        QVERIFY2(dark >= minimum, qPrintable(QStringLiteral("dark %1:1").arg(dark, 0, 'f', 2)));
        // An empty data tag makes the expectation hold for whichever row is running, so this
        // condition is what limits it to the flagged rows.
        if (lightFallsShort) {
            QEXPECT_FAIL("", "the light look keeps its original colours", Continue);
        }
        QVERIFY2(light >= minimum, qPrintable(QStringLiteral("light %1:1").arg(light, 0, 'f', 2)));
    }

    // The literals are 0xAARRGGBB, so a changed alpha is caught as well as a changed colour. The u
    // suffix matches QRgb, because QCOMPARE wants the same type on both sides.
    void theLightLookKeepsItsColours() {
        // The original constants, so a slip in the role table cannot change the light look.
        QCOMPARE(theme::light(Role::Text), 0xFF142255u);
        QCOMPARE(theme::light(Role::Accent), 0xFF13BEE5u);
        QCOMPARE(theme::light(Role::Disabled), 0xFF828AA5u);
        QCOMPARE(theme::light(Role::Link), 0xFF297DC8u);
        QCOMPARE(theme::light(Role::Surface), 0xFFFFFFFFu);
        QCOMPARE(theme::light(Role::MapSea), 0xFFADD8E6u);
        QCOMPARE(theme::light(Role::MapLand), 0xFFF8F8FFu);
        // Every role has a dark value of its own where the light one is drawn on white.
        for (const auto& role : theme::roles) {
            // The check itself looks at alpha alone: an entry whose dark value is fully
            // transparent, such as one left at zero, fails under its role's name.
            QVERIFY2(qAlpha(role.dark) > 0, role.name);
        }
    }

    void theBrandGradientsKeepTheirHue_data() {
        QTest::addColumn<Role>("role");
        QTest::newRow("primary start") << Role::PrimaryStart;
        QTest::newRow("primary end") << Role::PrimaryEnd;
        QTest::newRow("danger start") << Role::DangerStart;
        QTest::newRow("danger end") << Role::DangerEnd;
    }

    void theBrandGradientsKeepTheirHue() {
        QFETCH(Role, role);
        const int light = QColor::fromRgba(theme::value(role, Appearance::Light)).hsvHue();
        const int dark = QColor::fromRgba(theme::value(role, Appearance::Dark)).hsvHue();
        // Hue is an angle, so the shorter way round the circle counts. Hues 358 and 2 differ by
        // 356, but are 360 - 356 = 4 apart, which is still within the limit.
        const int apart = std::min(std::abs(light - dark), 360 - std::abs(light - dark));
        QVERIFY2(apart <= 4, qPrintable(QStringLiteral("hue %1 -> %2").arg(light).arg(dark)));
    }

    void qmlAndLookDecisionsFollowTheAppearance() {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Veltrane.Components\n"
                          "QtObject { property color text: VTTheme.text;"
                          " property color sea: VTTheme.mapSea; property bool dark: VTTheme.dark }",
                          QUrl());
        // create() returns null when the QML has errors, hence the check with errorString(). The
        // object is declared after the engine and is therefore destroyed before it.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        VTButtonLook look;
        look.setType(VTButtonType::Link);
        // The spies start after setType(), so their counts cover only what the appearance changes
        // cause.
        QSignalSpy lookChanged(&look, &VTButtonLook::changed);
        QSignalSpy stateChanged(&ThemeState::instance(), &ThemeState::appearanceChanged);

        QCOMPARE(object->property("text").value<QColor>().rgba(), theme::light(Role::Text));
        // No event loop runs between this call and the checks below, so the signal, the QML
        // bindings and the look all have to be up to date by the time setAppearance() returns.
        ThemeState::instance().setAppearance(Appearance::Dark);
        QCOMPARE(stateChanged.count(), 1);
        QCOMPARE(object->property("text").value<QColor>().rgba(),
                 theme::value(Role::Text, Appearance::Dark));
        QCOMPARE(object->property("sea").value<QColor>().rgba(),
                 theme::value(Role::MapSea, Appearance::Dark));
        QVERIFY(object->property("dark").toBool());
        QCOMPARE(lookChanged.count(), 1);
        QCOMPARE(look.textColor().rgba(), theme::value(Role::Link, Appearance::Dark));

        // Setting the same appearance again changes nothing and says nothing.
        ThemeState::instance().setAppearance(Appearance::Dark);
        // The spy counts from its creation, so a total still at 1 means that the repeated call
        // emitted nothing.
        QCOMPARE(stateChanged.count(), 1);
        ThemeState::instance().setAppearance(Appearance::Light);
        QCOMPARE(object->property("text").value<QColor>().rgba(), theme::light(Role::Text));
        QCOMPARE(look.textColor().rgba(), theme::light(Role::Link));
    }

    void appearanceNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("known");
        QTest::addColumn<Appearance>("appearance");
        QTest::newRow("dark") << "dark" << true << Appearance::Dark;
        QTest::newRow("Light, padded") << " Light " << true << Appearance::Light;
        QTest::newRow("DARK") << "DARK" << true << Appearance::Dark;
        // For rejected names the last column is the value the output variable must still hold
        // after parse().
        QTest::newRow("empty") << "" << false << Appearance::Light;
        QTest::newRow("other") << "dim" << false << Appearance::Light;
    }

    void appearanceNames() {
        QFETCH(QString, name);
        QFETCH(bool, known);
        QFETCH(Appearance, appearance);
        // Needs a starting value because it is compared for rejected names too; Light is what
        // those rows expect.
        Appearance read = Appearance::Light;
        QCOMPARE(ThemeState::parse(name, &read), known);
        QCOMPARE(read, appearance);
    }
};

// The class is defined in a .cpp file, so its moc output has to be included below it.
QTEST_MAIN(TestTheme)
#include "test_theme.moc"
