#pragma once

#include "veltrane_app/components/alert_center.h"

namespace veltrane {

// Shows `message` in the window's message bar (a newer alert replaces the older at once).
inline void showAlert(const QString& message) {
    AlertCenter::instance().showAlert(message);
}

} // namespace veltrane
