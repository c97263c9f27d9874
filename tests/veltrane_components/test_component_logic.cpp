/*
 * Runs Qt Test checks on the logic behind the Veltrane QML components: button looks, keyboard
 * search in lists, icon lookup and the opening of addresses. Most checks are data-driven, so a
 * slot ending in _data fills a table and its partner runs once for each row. Nothing reaches a
 * real browser or mail program, because a recorder is registered as the URL handler for the tested
 * schemes before the first test and removed after the last. The recorder is shared by the address
 * tests, which read from it what an opener let through. One test goes through a QML engine to see
 * the same opener from the script side.
 */
#include "veltrane_app/components/list_keys.h"
#include "veltrane_app/components/material_icon_codepoints.h"
#include "veltrane_app/components/url_opener.h"
#include "veltrane_app/components/vt_button_look.h"
#include "veltrane_app/components/vt_icons.h"
#include "veltrane_app/components/vt_theme.h"
#include "veltrane_models/tenant_access_model.h"
#include "veltrane_shared/exceptions.h"

#include <QDesktopServices>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QTest>
#include <cstring>
#include <memory>

// A statically linked QML plugin has to be referenced somewhere to be linked in and registered;
// urlOpenerFromQml() relies on it when it imports Veltrane.Components.
Q_IMPORT_QML_PLUGIN(Veltrane_ComponentsPlugin)

using veltrane::VTButtonLook;
namespace VTButtonType = veltrane::VTButtonType;
namespace theme = veltrane::theme;

// Stands in for the system's URL opener: QDesktopServices hands it every URL of its schemes.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // URLs in the order they arrived; emptied by init() and again by addressOpeners() between its
    // two openers.
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this by the name "open" given in initTestCase(), so it must remain a
    // slot taking a QUrl, and renaming it means changing that string too.
    void open(const QUrl& url) { urls.append(url); }
};

// Qt Test runs the private slots as tests, apart from the specially named ones: initTestCase() and
// cleanupTestCase() run once around them all, init() runs before each test, and a slot ending in
// _data supplies the rows for the slot it is named after.
class TestComponentLogic : public QObject {
    Q_OBJECT

    // Schemes routed to the recorder, the refused ones included: an address that slipped past
    // the check would be recorded.
    const QStringList _schemes{QStringLiteral("http"),       QStringLiteral("https"),
                               QStringLiteral("mailto"),     QStringLiteral("file"),
                               QStringLiteral("javascript"), QStringLiteral("smb"),
                               QStringLiteral("veltrane")};
    // Must outlive its registration as URL handler: as a member it still exists when
    // cleanupTestCase() takes the handlers away.
    UrlRecorder _recorder;

private slots:
    // The handlers are called directly in this thread, so a URL is already in the recorder when
    // the opener returns and the tests need not wait for it.
    void initTestCase() {
        for (const QString& scheme : _schemes) {
            QDesktopServices::setUrlHandler(scheme, &_recorder, "open");
        }
    }

    // Walks the same list as initTestCase(), so a scheme added there is also given back here.
    void cleanupTestCase() {
        for (const QString& scheme : _schemes) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }

    // Qt Test calls this before each data row as well, so no row sees URLs left by the one before.
    void init() { _recorder.urls.clear(); }

    // Each row gives type and state first, then the look expected from them. Enumeration values
    // travel as int, matching the casts in buttonLook(), and the text colour is a uint because
    // QColor::rgba() returns an unsigned number.
    void buttonLook_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("interactive");
        QTest::addColumn<int>("fill");
        QTest::addColumn<int>("border");
        QTest::addColumn<uint>("textColor");
        QTest::addColumn<bool>("showsIcon");
        QTest::addColumn<bool>("showsBusyIcon");

        const int gradient = VTButtonLook::GradientFill;
        const int flat = VTButtonLook::FlatFill;
        const int custom = VTButtonLook::CustomFill;
        const int none = VTButtonLook::NoFill;
        const int noBorder = VTButtonLook::NoBorder;
        const int fixedBorder = VTButtonLook::FixedBorder;
        const int customBorder = VTButtonLook::CustomBorder;
        // clang-format off
        QTest::newRow("primary")            << int(VTButtonType::Primary)   << false << false << true  << gradient << noBorder     << uint(light(theme::Role::OnAccent))    << true  << false;
        // Disabled and loading share the flat fill and differ in the icon: a disabled button keeps
        // its own, a loading one swaps it for the busy icon.
        QTest::newRow("primary disabled")   << int(VTButtonType::Primary)   << true  << false << false << flat     << noBorder     << uint(light(theme::Role::OnAccent))    << true  << false;
        QTest::newRow("primary loading")    << int(VTButtonType::Primary)   << false << true  << false << flat     << noBorder     << uint(light(theme::Role::OnAccent))    << false << true;
        // The custom fill and border belong to the usable state only. Disabled or loading, a
        // secondary button has the same flat, borderless look as a primary one.
        QTest::newRow("secondary")          << int(VTButtonType::Secondary) << false << false << true  << custom   << customBorder << uint(light(theme::Role::Text))     << true  << false;
        QTest::newRow("secondary disabled") << int(VTButtonType::Secondary) << true  << false << false << flat     << noBorder     << uint(light(theme::Role::OnAccent))    << true  << false;
        QTest::newRow("secondary loading")  << int(VTButtonType::Secondary) << false << true  << false << flat     << noBorder     << uint(light(theme::Role::OnAccent))    << false << true;
        QTest::newRow("danger")             << int(VTButtonType::Danger)    << false << false << true  << gradient << noBorder     << uint(light(theme::Role::OnAccent))    << true  << false;
        QTest::newRow("danger loading")     << int(VTButtonType::Danger)    << false << true  << false << flat     << noBorder     << uint(light(theme::Role::OnAccent))    << false << true;
        // A select keeps its fixed border and empty fill in all three states, and shows neither
        // icon, not even while loading. Only disabling changes its text colour.
        QTest::newRow("select")             << int(VTButtonType::Select)    << false << false << true  << none     << fixedBorder  << uint(light(theme::Role::Text))     << false << false;
        QTest::newRow("select disabled")    << int(VTButtonType::Select)    << true  << false << false << none     << fixedBorder  << uint(light(theme::Role::Disabled))     << false << false;
        QTest::newRow("select loading")     << int(VTButtonType::Select)    << false << true  << false << none     << fixedBorder  << uint(light(theme::Role::Text))     << false << false;
        // Unlike a select, a link takes the disabled text colour while loading too, having no
        // border, fill or busy icon to show the state.
        QTest::newRow("link")               << int(VTButtonType::Link)      << false << false << true  << none     << noBorder     << uint(light(theme::Role::Link)) << false << false;
        QTest::newRow("link disabled")      << int(VTButtonType::Link)      << true  << false << false << none     << noBorder     << uint(light(theme::Role::Disabled))     << false << false;
        QTest::newRow("link loading")       << int(VTButtonType::Link)      << false << true  << false << none     << noBorder     << uint(light(theme::Role::Disabled))     << false << false;
        // clang-format on
    }

    void buttonLook() {
        QFETCH(int, type);
        QFETCH(bool, disabled);
        QFETCH(bool, loading);

        // A new object for each row, so the result depends on the three setters alone and not on
        // an earlier state.
        VTButtonLook look;
        look.setType(type);
        look.setDisabled(disabled);
        look.setLoading(loading);

        // QTEST compares the value with the column of that name in the current row, so these
        // strings must match those in buttonLook_data().
        QTEST(look.interactive(), "interactive");
        QTEST(int(look.fill()), "fill");
        QTEST(int(look.border()), "border");
        // Fetched by hand because the column holds a plain number while the look returns a colour
        // object, which has to be converted before comparing.
        QFETCH(uint, textColor);
        QCOMPARE(look.textColor().rgba(), textColor);
        QTEST(look.showsIcon(), "showsIcon");
        QTEST(look.showsBusyIcon(), "showsBusyIcon");
        // The fill colour is checked for the flat fill only; gradients have their own start and
        // end colours, tested in buttonLookFollowsStateChanges().
        if (look.fill() == VTButtonLook::FlatFill) {
            QCOMPARE(look.fillColor().rgba(), light(theme::Role::Disabled));
        }
        // Only the pill types take their height as corner radius.
        const bool pill = type == VTButtonType::Primary || type == VTButtonType::Secondary ||
                          type == VTButtonType::Danger;
        QCOMPARE(look.pill(), pill);
    }

    // Checks that a look already in use is worked out again after each setter, and that changed()
    // is sent once per real change.
    void buttonLookFollowsStateChanges() {
        VTButtonLook look;
        int changes = 0;
        // Counts through a reference to a local variable, which works because the connection ends
        // with the look at the end of this function.
        connect(&look, &VTButtonLook::changed, this, [&changes] { ++changes; });
        look.setType(VTButtonType::Danger);
        QCOMPARE(look.gradientStart().rgba(), light(theme::Role::DangerStart));
        QCOMPARE(look.gradientEnd().rgba(), light(theme::Role::DangerEnd));
        look.setLoading(true);
        QVERIFY(!look.interactive());
        look.setLoading(false);
        QVERIFY(look.interactive());
        // One signal each for the type, for loading on and for loading off.
        QCOMPARE(changes, 3);
        look.setLoading(false); // no change, no signal
        QCOMPARE(changes, 3);

        // A value outside the enumeration draws the default look rather than nothing.
        look.setType(42);
        // The look was Danger before, so reading Primary here shows that an unknown number is
        // replaced by the default, neither stored as 42 nor ignored in favour of the old type.
        QCOMPARE(look.type(), int(VTButtonType::Primary));
        QCOMPARE(look.gradientStart().rgba(), light(theme::Role::PrimaryStart));
        QCOMPARE(look.gradientEnd().rgba(), light(theme::Role::PrimaryEnd));
    }

    // ----- Keys of the selection lists

    // Each row: the keys typed one after the other (quickly) from an entry, and where each
    // leads (-1: nowhere, the list stays).
    void listKeys_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("targets");

        const QStringList countries{"Austria", "Belgium", "Canada",     "Cyprus",
                                    "Czechia", "Germany", "Österreich", "Spain"};
        // Entries count from 0: Canada is 2, Cyprus 3, Czechia 4, Germany 5, Österreich 6 and
        // Spain 7.
        QTest::newRow("a letter goes to the first entry after the current one")
            << countries << 0 << "c" << QList<int>{2};
        // A repeated letter is not read as the prefix "cc": it steps through Canada, Cyprus and
        // Czechia, and the fourth press returns to Canada.
        QTest::newRow("the same letter again moves on, then wraps around")
            << countries << 0 << "cccc" << QList<int>{2, 3, 4, 2};
        // "c" leads to Canada (2). "cz" no longer fits it, so the search moves on to Czechia (4).
        QTest::newRow("a prefix stays on an entry that still fits")
            << countries << 0 << "cz" << QList<int>{2, 4};
        // "O" finds Österreich (6) and "OS" still fits it, so the second key stays there. Taken as
        // a new search, the "S" would have led to Spain (7).
        QTest::newRow("case and accents do not matter")
            << countries << 0 << "OS" << QList<int>{6, 6};
        // From Österreich (6) the search passes Spain (7), reaches the end and goes on from the
        // top to Austria (0).
        QTest::newRow("a search starts after the current entry and wraps")
            << countries << 6 << "a" << QList<int>{0};
        QTest::newRow("no entry fits: the list stays") << countries << 1 << "x" << QList<int>{-1};
        // "g" leads to Germany (5). Nothing begins with "gs", so the "s" is tried alone and finds
        // Spain (7).
        QTest::newRow("a prefix no entry has starts over from its last letter")
            << countries << 0 << "gs" << QList<int>{5, 7};
        QTest::newRow("digits: node addresses")
            << QStringList{"10.0.0.1 (SE)", "10.0.1.4 (NL)", "192.168.3.2 (CA)"} << -1 << "19"
            << QList<int>{0, 2};
        QTest::newRow("a blank is no search (it chooses)")
            << countries << 0 << " " << QList<int>{-1};
        QTest::newRow("an empty list") << QStringList{} << -1 << "a" << QList<int>{-1};
    }

    // Feeds the keys one at a time to a single ListKeys, which has to remember the letters typed
    // so far; a new object per key would turn every prefix into separate one-letter searches.
    void listKeys() {
        QFETCH(QStringList, entries);
        QFETCH(int, current);
        QFETCH(QString, typed);
        QFETCH(QList<int>, targets);
        veltrane::ListKeys keys;
        keys.setInterval(60 * 60 * 1000); // every key counts as quick, however slow the machine
        QList<int> reached;
        for (const QChar c : typed) {
            // The third argument is the key code, 0 here because only the text matters; the last
            // is the page length, which plays no part in a text search.
            const int to = keys.target(entries, current, 0, QString(c), 10);
            reached << to;
            // Moves on as the list would. With -1 the current entry stays, so the next key
            // searches from the same place.
            if (to >= 0) {
                current = to;
            }
        }
        QCOMPARE(reached, targets);
    }

    // Covers the keys that move by position. A target of -1 means that the key is not handled here
    // and is left to the list.
    void listKeysPagesAndEnds_data() {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("target");
        // 64 entries, 9 to a page.
        QTest::newRow("Home") << 30 << int(Qt::Key_Home) << 0;
        QTest::newRow("End") << 30 << int(Qt::Key_End) << 63;
        // A page is added to or taken from the current entry: 30 + 9 = 39, and 30 - 9 = 21 for
        // Page Up.
        QTest::newRow("Page Down") << 30 << int(Qt::Key_PageDown) << 39;
        // 60 + 9 = 69 lies past the end, so the target is held at the last entry, 63.
        QTest::newRow("Page Down at the end stops on the last")
            << 60 << int(Qt::Key_PageDown) << 63;
        QTest::newRow("Page Up") << 30 << int(Qt::Key_PageUp) << 21;
        // 4 - 9 = -5 is held at 0; passed on as it is, a negative target would read as "stay".
        QTest::newRow("Page Up near the top stops on the first") << 4 << int(Qt::Key_PageUp) << 0;
        // With nothing current the page is counted from the first entry, giving 0 + 9 = 9 and not
        // -1 + 9 = 8.
        QTest::newRow("Page Down without a current entry") << -1 << int(Qt::Key_PageDown) << 9;
        QTest::newRow("an arrow is the list's own") << 30 << int(Qt::Key_Down) << -1;
    }

    void listKeysPagesAndEnds() {
        QFETCH(int, current);
        QFETCH(int, key);
        QFETCH(int, target);
        QStringList entries;
        for (int i = 0; i < 64; ++i) {
            entries << QStringLiteral("10.0.%1.1").arg(i);
        }
        veltrane::ListKeys keys;
        // The text is empty, so only the key code can decide the target.
        QCOMPARE(keys.target(entries, current, key, QString(), 9), target);
    }

    // A pause longer than the interval starts a new search (here every pause is longer).
    void listKeysPauseStartsANewSearch() {
        const QStringList entries{"Canada", "Chile", "Cyprus", "Czechia"};
        veltrane::ListKeys keys;
        // Time passed is at least 0 and so exceeds -1, which makes each key start afresh without
        // the test having to wait.
        keys.setInterval(-1);
        QCOMPARE(keys.target(entries, -1, 0, QStringLiteral("c"), 10), 0);
        // "cz" would be Czechia; alone, "z" fits nothing.
        QCOMPARE(keys.target(entries, 0, 0, QStringLiteral("z"), 10), -1);
    }

    // Names must rise strictly in strcmp() order, that is byte by byte, which also rules out
    // duplicates. An entry added out of order could be missed by a lookup that relies on the
    // sorting.
    void iconTableIsSortedForLookup() {
        // An empty or cut-off table would pass the loop below with little or nothing compared,
        // hence the lower limit on its size.
        QVERIFY(veltrane::kMaterialIconCodepointCount > 1000);
        // Starts at 1 because each entry is compared with the one before it; a failure prints the
        // later name of the pair.
        for (std::size_t i = 1; i < veltrane::kMaterialIconCodepointCount; ++i) {
            QVERIFY2(std::strcmp(veltrane::kMaterialIconCodepoints[i - 1].name,
                                 veltrane::kMaterialIconCodepoints[i].name) < 0,
                     veltrane::kMaterialIconCodepoints[i].name);
        }
    }

    void iconNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("codepoint");
        // The icons the screens draw, and the two ends of the table.
        QTest::newRow("sync") << QStringLiteral("sync") << 0xe627u;
        QTest::newRow("more_horiz") << QStringLiteral("more_horiz") << 0xe5d3u;
        QTest::newRow("map") << QStringLiteral("map") << 0xe55bu;
        QTest::newRow("person") << QStringLiteral("person") << 0xe7fdu;
        QTest::newRow("close") << QStringLiteral("close") << 0xe5cdu;
        QTest::newRow("arrow_forward") << QStringLiteral("arrow_forward") << 0xe5c8u;
        QTest::newRow("first") << QStringLiteral("10k") << 0xe951u;
        QTest::newRow("last") << QStringLiteral("zoom_out_map") << 0xe56bu;
    }

    // Follows a name through all its steps: to a codepoint, to the string that is drawn, and to a
    // glyph in the font.
    void iconNames() {
        QFETCH(QString, name);
        QFETCH(uint, codepoint);
        auto& icons = veltrane::VTIcons::instance();
        // Checked first, since without a font family the later glyph check would fail for a reason
        // that has nothing to do with the name.
        QVERIFY(!icons.fontFamily().isEmpty());
        QCOMPARE(uint(veltrane::VTIcons::codepoint(name)), codepoint);
        // QString::fromUcs4() takes a pointer to char32_t, while the test column holds a uint, so
        // the value is copied into the right type.
        const char32_t cp = codepoint;
        QCOMPARE(icons.glyph(name), QString::fromUcs4(&cp, 1));
        // The table and the font are separate sources: a name may have a codepoint for which the
        // font draws nothing.
        QVERIFY2(icons.hasIcon(name),
                 qPrintable(name + QStringLiteral(" has no glyph in the font")));
    }

    // The match is exact, so a capital or a trailing blank makes a name unknown. "0" sorts before
    // the first entry "10k" and "zzzz" after the last, "zoom_out_map", which tries a lookup past
    // both ends of the table.
    void unknownIconNames() {
        auto& icons = veltrane::VTIcons::instance();
        for (const QString& name :
             {QString(), QStringLiteral("not_an_icon"), QStringLiteral("Sync"),
              QStringLiteral("sync "), QStringLiteral("zzzz"), QStringLiteral("0")}) {
            QCOMPARE(uint(veltrane::VTIcons::codepoint(name)), 0u);
            QVERIFY(icons.glyph(name).isEmpty());
            QVERIFY(!icons.hasIcon(name));
        }
    }

    // Every address against both openers: the browser takes web pages only, the mail program
    // only the program's own mail. "" in a column: that opener refuses the address.
    void addressOpeners_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("web");
        QTest::addColumn<QString>("mail");

        // Used as input and as expected result: subject and body are permitted fields, and their
        // escapes must arrive unchanged.
        const QString supportMail =
            QStringLiteral("mailto:support@veltrane.example?subject=Report%20bug&body=a%0Ab");
        QTest::newRow("web console")
            << QStringLiteral("https://console.veltrane.example/dashboard/plan/")
            << QStringLiteral("https://console.veltrane.example/dashboard/plan/") << QString();
        QTest::newRow("single sign-on page")
            << QStringLiteral("https://idp.corp.example/saml/login?session=abc")
            << QStringLiteral("https://idp.corp.example/saml/login?session=abc") << QString();
        QTest::newRow("service local address")
            << QStringLiteral("http://127.0.0.1:8080/app")
            << QStringLiteral("http://127.0.0.1:8080/app") << QString();
        // The expected address is in lower case because QUrl normalises the scheme; the check must
        // accept it however it was typed.
        QTest::newRow("scheme in capitals")
            << QStringLiteral("HTTPS://www.veltrane.example/")
            << QStringLiteral("https://www.veltrane.example/") << QString();
        QTest::newRow("blanks around")
            << QStringLiteral("  https://www.veltrane.example/download \n")
            << QStringLiteral("https://www.veltrane.example/download") << QString();
        QTest::newRow("support mail") << supportMail << QString() << supportMail;
        QTest::newRow("mail without fields")
            << QStringLiteral("mailto:support@veltrane.example") << QString()
            << QStringLiteral("mailto:support@veltrane.example");
        // What a service could hand over as a local address or a sign-on page.
        QTest::newRow("mail attaching a key")
            << QStringLiteral("mailto:me@corp.example?attach=/root/.ssh/id_rsa") << QString()
            << QString();
        // Field names are matched without regard to case, and "attachment" is refused just like
        // "attach", even after a permitted subject.
        QTest::newRow("mail attaching, field in capitals")
            << QStringLiteral(
                   "mailto:me@corp.example?subject=hi&ATTACHMENT=%2Froot%2F.ssh%2Fid_rsa")
            << QString() << QString();
        // One field that is not permitted refuses the whole mail; it is not dropped with the rest
        // sent on.
        QTest::newRow("mail with a hidden copy")
            << QStringLiteral("mailto:support@veltrane.example?subject=x&bcc=spy@evil.example")
            << QString() << QString();
        QTest::newRow("mail without recipient")
            << QStringLiteral("mailto:") << QString() << QString();
        QTest::newRow("empty") << QString() << QString() << QString();
        QTest::newRow("blank") << QStringLiteral("   ") << QString() << QString();
        QTest::newRow("not a url") << QStringLiteral("not a url") << QString() << QString();
        QTest::newRow("no host") << QStringLiteral("https://") << QString() << QString();
        QTest::newRow("local file")
            << QStringLiteral("file:///etc/passwd") << QString() << QString();
        QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << QString() << QString();
        QTest::newRow("network share")
            << QStringLiteral("smb://host/share") << QString() << QString();
        QTest::newRow("custom handler")
            << QStringLiteral("veltrane://open?x=1") << QString() << QString();
        QTest::newRow("relative") << QStringLiteral("/dashboard/plan/") << QString() << QString();

        // A service's local address as the services page opens it: made from the address parts
        // of its tenant access, or taken from its "localIP".
        const auto fromParts = [](const veltrane::Json& part) {
            return veltrane::VeltraneURI::fromJson(
                       veltrane::Json{{"localIP", "10.0.0.1"}, {"localURIs", {part}}})
                .toString();
        };
        QTest::newRow("parts: web")
            << fromParts({{"scheme", "http"}, {"ip", "127.0.10.1"}, {"port", 8080}, {"path", "/a"}})
            << QStringLiteral("http://127.0.10.1:8080/a") << QString();
        // Parts can form a mail address with an attachment as well, so the openers have to judge
        // the finished address, wherever it came from.
        QTest::newRow("parts: mail") << fromParts({{"scheme", "mailto"},
                                                   {"ip", "corp.example"},
                                                   {"path", "me"},
                                                   {"queries", {{"attach", "/root/.ssh/id_rsa"}}}})
                                     << QString() << QString();
        QTest::newRow("parts: file")
            << fromParts({{"scheme", "file"}, {"ip", "localhost"}, {"path", "/etc/passwd"}})
            << QString() << QString();
        QTest::newRow("parts: no scheme")
            << fromParts({{"ip", "127.0.10.1"}, {"port", 8080}}) << QString() << QString();
        // Without "localURIs" the text of "localIP" supplies the address, so it can bring a scheme
        // of its own.
        QTest::newRow("local address: mail")
            << veltrane::VeltraneURI::fromJson(
                   veltrane::Json{{"localIP", "mailto:me@corp.example?attach=/root/.ssh/id_rsa"}})
                   .toString()
            << QString() << QString();
    }

    void addressOpeners() {
        QFETCH(QString, address);
        QFETCH(QString, web);
        QFETCH(QString, mail);
        // Runs one opener on the address. An empty expectation requires a GeneralError and an
        // untouched recorder; otherwise exactly one URL must have arrived. The recorder is cleared
        // first, as init() does not run between the two openers of a row.
        const auto check = [&](void (*opener)(const QString&), const QString& opened) {
            _recorder.urls.clear();
            if (opened.isEmpty()) {
                QVERIFY_THROWS_EXCEPTION(veltrane::GeneralError, opener(address));
                QVERIFY(_recorder.urls.isEmpty());
            } else {
                opener(address);
                QCOMPARE(_recorder.urls.size(), 1);
                // Compared in fully encoded form, so that escapes such as %20 in the mail subject
                // stay as the table spells them.
                QCOMPARE(_recorder.urls.first().toString(QUrl::FullyEncoded), opened);
            }
        };
        check(&veltrane::openUrlInBrowser, web);
        // A failed check inside the lambda only leaves the lambda, so the row has to be ended here
        // before the second opener runs.
        if (QTest::currentTestFailed()) {
            return;
        }
        check(&veltrane::openMailDraft, mail);
    }

    void refusalDoesNotEchoTheQuery() {
        // A refused address may carry a session in its query: the error names only the rest.
        try {
            veltrane::openUrlInBrowser(QStringLiteral("veltrane://sso?session=SECRET-TOKEN"));
            // Reached only if the address was accepted; without it the test would pass although
            // nothing had been refused.
            QFAIL("no error");
        } catch (const veltrane::GeneralError& e) {
            QVERIFY(!e.message().contains(QLatin1String("SECRET-TOKEN")));
            // Makes sure that the message still gives the reason, so leaving out the query does
            // not leave the user with an empty error.
            QVERIFY(e.message().contains(QLatin1String("only http and https")));
        }
    }

    void urlOpenerFromQml() {
        QQmlEngine engine;
        // The kit's qmldir lives in the resources under qrc:/Veltrane/Components.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // tryOpen() turns a thrown error into text, because invokeMethod() reports only whether
        // the call was made. The component has no URL of its own, which is enough as it refers to
        // no relative files.
        component.setData("import QtQml\n"
                          "import Veltrane.Components\n"
                          "QtObject {\n"
                          "    function tryOpen(address) {\n"
                          "        try { UrlOpener.openUrlInBrowser(address); return 'opened' }\n"
                          "        catch (e) { return 'error: ' + e.message }\n"
                          "    }\n"
                          "}\n",
                          QUrl());
        // The caller owns what create() returns. Declared after the engine, the object is
        // destroyed before it. A null result means that the QML did not load, for instance because
        // the import was not found.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));

        QVariant result;
        // QML hands on addresses from the service: web pages only, not even mail.
        for (const QString& refused : {QStringLiteral("file:///etc/passwd"),
                                       QStringLiteral("mailto:support@veltrane.example")}) {
            // Functions without declared types in QML take and return QVariant, so both arguments
            // must be passed as such or the method is not found.
            QVERIFY(QMetaObject::invokeMethod(
                object.get(), "tryOpen", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, refused)));
            // The prefix shows that the C++ exception reached QML as a script error with its
            // message intact.
            QVERIFY2(result.toString().startsWith(QLatin1String("error: Cannot open")),
                     qPrintable(result.toString()));
        }
        QVERIFY(_recorder.urls.isEmpty());

        QVERIFY(QMetaObject::invokeMethod(
            object.get(), "tryOpen", Q_RETURN_ARG(QVariant, result),
            Q_ARG(QVariant, QStringLiteral("https://www.veltrane.example/"))));
        QCOMPARE(result.toString(), QStringLiteral("opened"));
        // The two refused addresses left nothing behind, so the count is exactly one.
        QCOMPARE(_recorder.urls.size(), 1);
    }
};

// Creates the application object and runs the class above. Since classes with Q_OBJECT are defined
// in this .cpp, the .moc file has to be included after them.
QTEST_MAIN(TestComponentLogic)
#include "test_component_logic.moc"
