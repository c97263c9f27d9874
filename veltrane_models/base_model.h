#pragma once

#include <nlohmann/json.hpp>

namespace veltrane {

// Every record reads and writes JSON through this type: it keeps key order, keeps unknown keys
// and tells 48 from 48.0.
using Json = nlohmann::ordered_json;

} // namespace veltrane
