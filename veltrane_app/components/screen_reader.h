#pragma once

#include <QString>

class QObject;

namespace veltrane {

// What screen readers hear of the window where Qt 6.4's own bridge to AT-SPI leaves it silent
// or says too much. Installed once, when the window's alert host comes up (AlertCenter), and
// a no-op afterwards:
//
// - Text fields get an accessible of our own: a password field hands out its mask ("•••"),
//   never what was typed, through every text call; and every field reports its whole text as
//   one attribute run, so a screen reader reads a filled field when it takes the focus.
// - A change of the focused control's name or description is spoken through
//   AlertCenter::announce: the bridge sends such changes with the object's path where the new
//   text belongs, which Orca cannot read.
class ScreenReaderSupport {
public:
    static void install();

    // The text a password field shows (its mask) or, for any other field, its text: what the
    // accessible of a field reads as its value.
    static QString fieldValue(const QObject* field);

    // A whole screen is about to be replaced (a sign-in, a sign-out, a lost service, a
    // recovery) / has been. Qt reports the new screen's objects while they are being made,
    // before they have a place in the window, and never reports the old ones gone, so a screen
    // reader's copy of the window keeps the old screen. Call the first before the change and
    // the second right after it: the window's objects are reported gone, then, once the new
    // screen is built, reported anew. Both do nothing while no assistive technology listens.
    static void screenWillChange();
    static void screenChanged();
};

} // namespace veltrane
