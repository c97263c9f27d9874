/*
 * Works out how a button is drawn from its type, its disabled and loading flags and the current
 * appearance. The getters store nothing: fill() and border() pick a mode, and the colour and width
 * getters derive their values from that mode or straight from the type. One changed() signal
 * covers all inputs, so a listener has to read every value again.
 */
#include "veltrane_app/components/vt_button_look.h"

#include "veltrane_app/components/theme_state.h"

#include <QFont>

namespace veltrane {

namespace {
QColor rgba(theme::Role role) {
    return theme::color(role);
}
} // namespace

VTButtonLook::VTButtonLook(QObject* parent)
    : QObject(parent) {
    // Every colour below depends on the appearance.
    connect(&ThemeState::instance(), &ThemeState::appearanceChanged, this, &VTButtonLook::changed);
}

// The range test relies on Primary being the lowest type and Link the highest; a type added
// outside them would be turned into Primary.
void VTButtonLook::setType(int type) {
    // An unknown value (a typo in a screen) falls back to the default look instead of drawing
    // nothing.
    if (type < VTButtonType::Primary || type > VTButtonType::Link) {
        type = VTButtonType::Primary;
    }
    // Compared after the fallback, so an unknown value given to a Primary button emits nothing.
    if (type == _type) {
        return;
    }
    _type = type;
    emit changed();
}

void VTButtonLook::setDisabled(bool disabled) {
    if (disabled == _disabled) {
        return;
    }
    _disabled = disabled;
    emit changed();
}

void VTButtonLook::setLoading(bool loading) {
    if (loading == _loading) {
        return;
    }
    _loading = loading;
    emit changed();
}

bool VTButtonLook::isPill() const {
    return kind() == VTButtonType::Primary || kind() == VTButtonType::Secondary ||
           kind() == VTButtonType::Danger;
}

VTButtonLook::Fill VTButtonLook::fill() const {
    if (!isPill()) {
        return NoFill;
    }
    // Tested before the kind: a Danger button that is not interactive gets FlatFill, and with it
    // the Disabled colour, instead of its gradient.
    if (!interactive()) {
        return FlatFill;
    }
    return kind() == VTButtonType::Secondary ? CustomFill : GradientFill;
}

QColor VTButtonLook::fillColor() const {
    return fill() == FlatFill ? rgba(theme::Role::Disabled) : QColor(Qt::transparent);
}

// Answers for every type, with the Primary colours for all but Danger, so the value means
// something only while fill() is GradientFill.
QColor VTButtonLook::gradientStart() const {
    return kind() == VTButtonType::Danger ? rgba(theme::Role::DangerStart)
                                          : rgba(theme::Role::PrimaryStart);
}

QColor VTButtonLook::gradientEnd() const {
    return kind() == VTButtonType::Danger ? rgba(theme::Role::DangerEnd)
                                          : rgba(theme::Role::PrimaryEnd);
}

VTButtonLook::Border VTButtonLook::border() const {
    if (kind() == VTButtonType::Select) {
        return FixedBorder;
    }
    // A Secondary button loses its border in the same states in which fill() turns flat; a Select
    // keeps its border in all of them.
    if (kind() == VTButtonType::Secondary && interactive()) {
        return CustomBorder;
    }
    return NoBorder;
}

qreal VTButtonLook::borderWidth() const {
    // CustomBorder also gives 0 here and transparent in borderColor(): these two describe the
    // fixed border alone.
    return border() == FixedBorder ? 2 : 0;
}

QColor VTButtonLook::borderColor() const {
    return border() == FixedBorder ? rgba(theme::Role::SecondaryText) : QColor(Qt::transparent);
}

bool VTButtonLook::pill() const {
    return isPill();
}

qreal VTButtonLook::cornerRadius() const {
    return kind() == VTButtonType::Select ? 10 : 0;
}

QColor VTButtonLook::textColor() const {
    switch (kind()) {
    case VTButtonType::Primary:
    case VTButtonType::Danger:
        return rgba(theme::Role::OnAccent);
    case VTButtonType::Secondary:
        // Without interaction a Secondary button has the same flat fill as the other pills, so it
        // takes their text colour.
        return interactive() ? rgba(theme::Role::Text) : rgba(theme::Role::OnAccent);
    case VTButtonType::Select:
        // Only disabling greys a selector out; while loading it keeps its look.
        return _disabled ? rgba(theme::Role::Disabled) : rgba(theme::Role::Text);
    case VTButtonType::Link:
        return interactive() ? rgba(theme::Role::Link) : rgba(theme::Role::Disabled);
    }
    return rgba(theme::Role::Text);
}

int VTButtonLook::fontPixelSize() const {
    switch (kind()) {
    case VTButtonType::Select:
        return 13;
    case VTButtonType::Link:
        return 14;
    default:
        return 18;
    }
}

int VTButtonLook::fontWeight() const {
    return kind() == VTButtonType::Select ? QFont::DemiBold : QFont::Bold;
}

qreal VTButtonLook::letterSpacing() const {
    return kind() == VTButtonType::Select ? 0.01 : 0;
}

bool VTButtonLook::underline() const {
    return kind() == VTButtonType::Link;
}

bool VTButtonLook::showsIcon() const {
    // For a pill exactly one of showsIcon() and showsBusyIcon() is true; for Select and Link both
    // stay false, even while loading.
    return isPill() && !_loading;
}

bool VTButtonLook::showsBusyIcon() const {
    return isPill() && _loading;
}

bool VTButtonLook::hoverHighlight() const {
    return kind() != VTButtonType::Link && interactive();
}

qreal VTButtonLook::horizontalPadding() const {
    switch (kind()) {
    case VTButtonType::Secondary:
        return 8;
    case VTButtonType::Select:
        return 14;
    case VTButtonType::Link:
        return 0;
    default:
        return 24;
    }
}

qreal VTButtonLook::verticalPadding() const {
    return kind() == VTButtonType::Secondary ? 4 : 0;
}

} // namespace veltrane
