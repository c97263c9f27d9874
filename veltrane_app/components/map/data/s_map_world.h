#pragma once

#include "veltrane_app/components/map/simple_map.h"

#include <memory>

namespace veltrane {

// The world map the program carries (assets/map/world_map.json, made by tools/mapdata), decoded
// on first use and kept for the life of the program; the drawing and the marker layer share it.
class SMapWorld {
public:
    // The decoded document. Throws MapDataError if the embedded text cannot be read (a broken
    // build), every time it is asked for.
    static std::shared_ptr<const MapJson> instructionsMercatorJSON();
    static const MapAttributes& attributes();
};

} // namespace veltrane
