#pragma once

#include "veltrane_models/route_model.h"

#include <QString>

namespace veltrane {

// The word for a route status in the current language, as the Access panel and the
// notifications say it: "Connecting...", "Connected", "Disconnecting...", "Disconnected",
// "Reconnecting..." (both reconnecting kinds).
QString routeStatusText(UserRouteStatus status);

// "Status: " and that word, in the current language.
QString routeStatusLine(UserRouteStatus status);

} // namespace veltrane
