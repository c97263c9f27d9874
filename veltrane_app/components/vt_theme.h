#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <cstddef>

namespace veltrane {

// The look's colours by role: screens ask for what a colour is for (text, card, focus ring...),
// never for a colour by name, and every role has a value for the light appearance and one for
// the dark. The light values are the product's original colours; the dark ones keep the brand's
// hues and meet the contrast the kit promises (tests/veltrane_components/test_theme.cpp
// checks every pair of roles that is drawn one on the other).
namespace theme {

enum class Appearance { Light, Dark };

enum class Role {
    Text,                // body text, titles, outlines of fields and boxes
    SecondaryText,       // secondary lines: organisation, version, placeholder
    Disabled,            // disabled controls and their texts
    Surface,             // the window's background
    Card,                // cards, the sidebar, the left column
    CardBorder,          // a card's outline
    Dialog,              // dialogs and popovers
    Scrim,               // behind a modal dialog
    Divider,             // column separators and rules
    Accent,              // brand cyan: activity, rings on dark bars, text selection
    Link,                // link buttons, checked boxes of the settings
    OnAccent,            // text and icons on gradients and filled buttons
    PrimaryStart,        // primary gradient, left end
    PrimaryEnd,          // primary gradient, right end
    DangerStart,         // danger gradient, left end
    DangerEnd,           // danger gradient, right end
    Error,               // error lines
    Offline,             // a service that is offline
    SelectedEntry,       // the selected entry of a choice list
    FocusRing,           // keyboard focus rings and a focused field's outline
    HoverShade,          // hover highlight
    MenuHover,           // a menu entry under the pointer or the focus
    MenuPressed,         // a pressed menu entry
    TabHover,            // a tab under the pointer
    TabPressed,          // a pressed tab
    ScrollHandlePressed, // a scroll bar's handle while dragged
    StatusActive,        // status dot: active
    StatusInactive,      // status dot: inactive
    SidebarActive,       // the sidebar's selected icon
    SidebarInactive,     // the sidebar's other icons
    AlertBar,            // the alert bar
    OnAlertBar,          // the alert bar's text
    OnDark,              // text on the dark top bar and the landing footer
    LogLink,             // the log file's path in the logs dialog
    MapSea,              // the map: sea
    MapLand,             // the map: countries
    MapBorder,           // the map: country borders
    MapMarker,           // the map: node dots and group bubbles
    MapGroupText,        // the map: a group bubble's count
    MapLabel,            // the map: a marker label's box
    MapLabelText,        // the map: a marker label's text
    MapLabelShadow,      // the map: a marker label's shadow
    CheckMark,           // the mark in a checked box
    OnDarkHover,         // a control on the dark top bar under the pointer
    OnDarkPressed,       // a pressed control on the dark top bar
    PopoverShadow,       // the shadow under a popover
    TopBarStart,         // the top bar's gradient, top left (dark in both appearances)
    TopBarEnd,           // the top bar's gradient, bottom right
    Count
};

struct RoleColours {
    const char* name; // as QML asks for it: VTTheme.<name>
    QRgb light;
    QRgb dark;
};

// In the order of Role.
inline constexpr std::array<RoleColours, static_cast<std::size_t>(Role::Count)> roles{{
    {"text", 0xFF142255, 0xFFE6E9F5},          {"secondaryText", 0xFF828AA5, 0xFFA9B0CB},
    {"disabled", 0xFF828AA5, 0xFF6E7694},      {"surface", 0xFFFFFFFF, 0xFF0F1329},
    {"card", 0xFFFFFFFF, 0xFF171C38},          {"cardBorder", 0x1E142255, 0x33A9B0CB},
    {"dialog", 0xFFFFFFFF, 0xFF1C2244},        {"scrim", 0x730A1030, 0xA6000000},
    {"divider", 0xFFE3E4EB, 0xFF2C3357},       {"accent", 0xFF13BEE5, 0xFF13BEE5},
    {"link", 0xFF297DC8, 0xFF6CB6F2},          {"onAccent", 0xFFFFFFFF, 0xFFFFFFFF},
    {"primaryStart", 0xFF13BEE5, 0xFF0E8FAD},  {"primaryEnd", 0xFF287CC7, 0xFF2369B0},
    {"dangerStart", 0xFFFF003D, 0xFFE0003A},   {"dangerEnd", 0xFFB70000, 0xFFA00000},
    {"error", 0xFFF44336, 0xFFFF8A80},         {"offline", 0xFF8B0000, 0xFFFF8A80},
    {"selectedEntry", 0xFF2196F3, 0xFF7CC0F7}, {"focusRing", 0xFF297DC8, 0xFF6CB6F2},
    {"hoverShade", 0x11000000, 0x1AFFFFFF},    {"menuHover", 0x0D142255, 0x14E6E9F5},
    {"menuPressed", 0x1A142255, 0x29E6E9F5},   {"tabHover", 0x0A297DC8, 0x146CB6F2},
    {"tabPressed", 0x14297DC8, 0x296CB6F2},    {"scrollHandlePressed", 0xFF353637, 0xFFC8CDE0},
    {"statusActive", 0xFF13BEE5, 0xFF13BEE5},  {"statusInactive", 0xFFD9D9D9, 0xFF6E7694},
    {"sidebarActive", 0xFF297DC8, 0xFF6CB6F2}, {"sidebarInactive", 0xFF828AA5, 0xFF8C94B0},
    {"alertBar", 0xFF142255, 0xFF2E3A78},      {"onAlertBar", 0xFFFFFFFF, 0xFFFFFFFF},
    {"onDark", 0xFFFFFFFF, 0xFFFFFFFF},        {"logLink", 0xFF0E8FAD, 0xFF4FD0EE},
    {"mapSea", 0xFFADD8E6, 0xFF0B1A30},        {"mapLand", 0xFFF8F8FF, 0xFF2A3358},
    {"mapBorder", 0xFF708090, 0xFF56618A},     {"mapMarker", 0xFF13BEE5, 0xFF13BEE5},
    {"mapGroupText", 0xFFFFFFFF, 0xFF0A1030},  {"mapLabel", 0xFFF8F8FF, 0xFF1C2244},
    {"mapLabelText", 0xFF142255, 0xFFE6E9F5},  {"mapLabelShadow", 0x669E9E9E, 0x99000000},
    {"checkMark", 0xFFFFFFFF, 0xFF0F1329},     {"onDarkHover", 0x1AFFFFFF, 0x1AFFFFFF},
    {"onDarkPressed", 0x33FFFFFF, 0x33FFFFFF}, {"popoverShadow", 0x1F0A1030, 0x80000000},
    {"topBarStart", 0xFF1A2A63, 0xFF1A2A63},   {"topBarEnd", 0xFF10102A, 0xFF10102A},
}};

constexpr const RoleColours& colours(Role role) {
    return roles[static_cast<std::size_t>(role)];
}
constexpr QRgb light(Role role) {
    return colours(role).light;
}
constexpr QRgb value(Role role, Appearance appearance) {
    return appearance == Appearance::Dark ? colours(role).dark : colours(role).light;
}
// The role's colour in the appearance the window shows now (ThemeState).
QColor color(Role role);

inline constexpr const char* fontFamily = "Manrope";
} // namespace theme

// The roles for QML: `VTTheme.text`, `VTTheme.card`, `VTTheme.fontFamily`. Every colour changes
// with the appearance (ThemeState), so bindings re-colour the open window at once.
class VTTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY appearanceChanged)
    Q_PROPERTY(QColor text READ text NOTIFY appearanceChanged)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY appearanceChanged)
    Q_PROPERTY(QColor disabled READ disabled NOTIFY appearanceChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY appearanceChanged)
    Q_PROPERTY(QColor card READ card NOTIFY appearanceChanged)
    Q_PROPERTY(QColor cardBorder READ cardBorder NOTIFY appearanceChanged)
    Q_PROPERTY(QColor dialog READ dialog NOTIFY appearanceChanged)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY appearanceChanged)
    Q_PROPERTY(QColor divider READ divider NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY appearanceChanged)
    Q_PROPERTY(QColor link READ link NOTIFY appearanceChanged)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY appearanceChanged)
    Q_PROPERTY(QColor primaryStart READ primaryStart NOTIFY appearanceChanged)
    Q_PROPERTY(QColor primaryEnd READ primaryEnd NOTIFY appearanceChanged)
    Q_PROPERTY(QColor dangerStart READ dangerStart NOTIFY appearanceChanged)
    Q_PROPERTY(QColor dangerEnd READ dangerEnd NOTIFY appearanceChanged)
    Q_PROPERTY(QColor error READ error NOTIFY appearanceChanged)
    Q_PROPERTY(QColor offline READ offline NOTIFY appearanceChanged)
    Q_PROPERTY(QColor selectedEntry READ selectedEntry NOTIFY appearanceChanged)
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY appearanceChanged)
    Q_PROPERTY(QColor hoverShade READ hoverShade NOTIFY appearanceChanged)
    Q_PROPERTY(QColor menuHover READ menuHover NOTIFY appearanceChanged)
    Q_PROPERTY(QColor menuPressed READ menuPressed NOTIFY appearanceChanged)
    Q_PROPERTY(QColor tabHover READ tabHover NOTIFY appearanceChanged)
    Q_PROPERTY(QColor tabPressed READ tabPressed NOTIFY appearanceChanged)
    Q_PROPERTY(QColor scrollHandlePressed READ scrollHandlePressed NOTIFY appearanceChanged)
    Q_PROPERTY(QColor statusActive READ statusActive NOTIFY appearanceChanged)
    Q_PROPERTY(QColor statusInactive READ statusInactive NOTIFY appearanceChanged)
    Q_PROPERTY(QColor sidebarActive READ sidebarActive NOTIFY appearanceChanged)
    Q_PROPERTY(QColor sidebarInactive READ sidebarInactive NOTIFY appearanceChanged)
    Q_PROPERTY(QColor alertBar READ alertBar NOTIFY appearanceChanged)
    Q_PROPERTY(QColor onAlertBar READ onAlertBar NOTIFY appearanceChanged)
    Q_PROPERTY(QColor onDark READ onDark NOTIFY appearanceChanged)
    Q_PROPERTY(QColor logLink READ logLink NOTIFY appearanceChanged)
    Q_PROPERTY(QColor mapSea READ mapSea NOTIFY appearanceChanged)
    Q_PROPERTY(QColor mapLand READ mapLand NOTIFY appearanceChanged)
    Q_PROPERTY(QColor mapBorder READ mapBorder NOTIFY appearanceChanged)
    Q_PROPERTY(QColor mapMarker READ mapMarker NOTIFY appearanceChanged)
    Q_PROPERTY(QColor mapGroupText READ mapGroupText NOTIFY appearanceChanged)
    Q_PROPERTY(QColor mapLabel READ mapLabel NOTIFY appearanceChanged)
    Q_PROPERTY(QColor mapLabelText READ mapLabelText NOTIFY appearanceChanged)
    Q_PROPERTY(QColor mapLabelShadow READ mapLabelShadow NOTIFY appearanceChanged)
    Q_PROPERTY(QColor checkMark READ checkMark NOTIFY appearanceChanged)
    Q_PROPERTY(QColor onDarkHover READ onDarkHover NOTIFY appearanceChanged)
    Q_PROPERTY(QColor onDarkPressed READ onDarkPressed NOTIFY appearanceChanged)
    Q_PROPERTY(QColor popoverShadow READ popoverShadow NOTIFY appearanceChanged)
    Q_PROPERTY(QColor topBarStart READ topBarStart NOTIFY appearanceChanged)
    Q_PROPERTY(QColor topBarEnd READ topBarEnd NOTIFY appearanceChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    explicit VTTheme(QObject* parent = nullptr);

    static bool dark();
    static QColor text() { return theme::color(theme::Role::Text); }
    static QColor secondaryText() { return theme::color(theme::Role::SecondaryText); }
    static QColor disabled() { return theme::color(theme::Role::Disabled); }
    static QColor surface() { return theme::color(theme::Role::Surface); }
    static QColor card() { return theme::color(theme::Role::Card); }
    static QColor cardBorder() { return theme::color(theme::Role::CardBorder); }
    static QColor dialog() { return theme::color(theme::Role::Dialog); }
    static QColor scrim() { return theme::color(theme::Role::Scrim); }
    static QColor divider() { return theme::color(theme::Role::Divider); }
    static QColor accent() { return theme::color(theme::Role::Accent); }
    static QColor link() { return theme::color(theme::Role::Link); }
    static QColor onAccent() { return theme::color(theme::Role::OnAccent); }
    static QColor primaryStart() { return theme::color(theme::Role::PrimaryStart); }
    static QColor primaryEnd() { return theme::color(theme::Role::PrimaryEnd); }
    static QColor dangerStart() { return theme::color(theme::Role::DangerStart); }
    static QColor dangerEnd() { return theme::color(theme::Role::DangerEnd); }
    static QColor error() { return theme::color(theme::Role::Error); }
    static QColor offline() { return theme::color(theme::Role::Offline); }
    static QColor selectedEntry() { return theme::color(theme::Role::SelectedEntry); }
    static QColor focusRing() { return theme::color(theme::Role::FocusRing); }
    static QColor hoverShade() { return theme::color(theme::Role::HoverShade); }
    static QColor menuHover() { return theme::color(theme::Role::MenuHover); }
    static QColor menuPressed() { return theme::color(theme::Role::MenuPressed); }
    static QColor tabHover() { return theme::color(theme::Role::TabHover); }
    static QColor tabPressed() { return theme::color(theme::Role::TabPressed); }
    static QColor scrollHandlePressed() { return theme::color(theme::Role::ScrollHandlePressed); }
    static QColor statusActive() { return theme::color(theme::Role::StatusActive); }
    static QColor statusInactive() { return theme::color(theme::Role::StatusInactive); }
    static QColor sidebarActive() { return theme::color(theme::Role::SidebarActive); }
    static QColor sidebarInactive() { return theme::color(theme::Role::SidebarInactive); }
    static QColor alertBar() { return theme::color(theme::Role::AlertBar); }
    static QColor onAlertBar() { return theme::color(theme::Role::OnAlertBar); }
    static QColor onDark() { return theme::color(theme::Role::OnDark); }
    static QColor logLink() { return theme::color(theme::Role::LogLink); }
    static QColor mapSea() { return theme::color(theme::Role::MapSea); }
    static QColor mapLand() { return theme::color(theme::Role::MapLand); }
    static QColor mapBorder() { return theme::color(theme::Role::MapBorder); }
    static QColor mapMarker() { return theme::color(theme::Role::MapMarker); }
    static QColor mapGroupText() { return theme::color(theme::Role::MapGroupText); }
    static QColor mapLabel() { return theme::color(theme::Role::MapLabel); }
    static QColor mapLabelText() { return theme::color(theme::Role::MapLabelText); }
    static QColor mapLabelShadow() { return theme::color(theme::Role::MapLabelShadow); }
    static QColor checkMark() { return theme::color(theme::Role::CheckMark); }
    static QColor onDarkHover() { return theme::color(theme::Role::OnDarkHover); }
    static QColor onDarkPressed() { return theme::color(theme::Role::OnDarkPressed); }
    static QColor popoverShadow() { return theme::color(theme::Role::PopoverShadow); }
    static QColor topBarStart() { return theme::color(theme::Role::TopBarStart); }
    static QColor topBarEnd() { return theme::color(theme::Role::TopBarEnd); }
    static QString fontFamily() { return QString::fromLatin1(theme::fontFamily); }

signals:
    void appearanceChanged();
};

} // namespace veltrane
