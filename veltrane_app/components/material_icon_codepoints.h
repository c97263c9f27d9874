#pragma once

#include <cstddef>

namespace veltrane {

// One icon of the Material Icons font: its name ("sync", "more_horiz") and its code point.
struct MaterialIconCodepoint {
    const char* name;
    char32_t codepoint;
};

// Every icon name the font package lists, sorted by name (generated at configure time).
extern const MaterialIconCodepoint kMaterialIconCodepoints[];
extern const std::size_t kMaterialIconCodepointCount;

} // namespace veltrane
