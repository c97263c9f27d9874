#pragma once

#include <QString>

namespace veltrane {

// Opens a web address or a mailto: link in the desktop's default handler. False when nothing
// could be started; the caller decides what to tell the user.
bool openUrlInBrowser(const QString& url);

} // namespace veltrane
