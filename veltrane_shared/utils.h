#pragma once

#include <QString>

namespace veltrane {

// A fresh request id: a random version-4 UUID as 36 lower-case hexadecimal characters with
// hyphens, without braces.
QString newRequestId();

} // namespace veltrane
