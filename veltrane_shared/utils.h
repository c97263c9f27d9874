#pragma once

#include <QString>

namespace veltrane {

// A fresh request id: a random version-4 UUID as 36 lower-case hexadecimal characters with
// hyphens, without braces.
QString newRequestId();

// The longest text from the service that the window lays out (a name, a message, an error).
inline constexpr qsizetype kMaxShownText = 2000;

// `text` as the window shows it: cut to kMaxShownText characters with "…" after the cut, so a
// text of megabytes (a broken or hostile service) lays out at once. The whole text goes to the
// log, not to the screen.
QString shownText(const QString& text);

} // namespace veltrane
