#pragma once

#include "veltrane_app/components/alert_center.h"

namespace veltrane {

// "Error: {message}" (error.error_message) around `message`, both following the language.
inline LocalizedText errorText(LocalizedText message) {
    return LocalizedText::fromKey(QStringLiteral("error.error_message"),
                                  {{"message", std::move(message)}});
}

// Shows `message` in the window's message bar (a newer alert replaces the older at once).
inline void showAlert(const QString& message) {
    AlertCenter::instance().showAlert(message);
}

// The same for a text of ours: shown in the current language, and in the new one when the
// language changes while it shows.
inline void showAlert(const LocalizedText& message) {
    AlertCenter::instance().showAlert(message);
}

} // namespace veltrane
