// A world map document: its size and frame, each country, each country's path at a few drawing
// sizes, and the projection of points onto it.

#include "fuzz_support.h"
#include "veltrane_app/components/map/simple_map.h"

using namespace veltrane;

// Reads the frame first and the countries second, each under its own handlers, so a refused frame
// does not keep the countries from being read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogger();
    // Malformed text gives a discarded value here, not an exception.
    const MapJson document = MapJson::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded())
        return 0;
    try {
        const MapAttributes attributes = MapAttributes::fromJson(document);
        (void)attributes.toString();
        (void)attributes.aspectRatio();
        // The pixels are dropped: these calls count just for crashes and unexpected exceptions.
        for (const LatLong point : {attributes.topLeft, attributes.bottomRight, LatLong{0.0, 0.0},
                                    LatLong{-89.9, 179.9}, LatLong{89.9, -179.9}}) {
            (void)attributes.latLongToPixels(point, 1009.0, 665.0);
        }
    } catch (const MapDataError&) {
    } catch (const NumberFormatError&) {
    }
    const auto countries = document.is_object() ? document.find("i") : document.end();
    if (!document.is_object() || countries == document.end() || !countries->is_array())
        return 0;
    for (const auto& country : *countries) {
        // The handlers sit inside the loop, so one refused country does not end the reading of the
        // later ones.
        try {
            const SimpleMapInstruction instruction = SimpleMapInstruction::fromJson(country);
            // The zero size runs the same path with nothing to scale to.
            for (const QSizeF drawn : {QSizeF(1009.0, 665.0), QSizeF(0.0, 0.0)}) {
                (void)SimpleMapPainter::pathOf(instruction, drawn);
            }
        } catch (const MapDataError&) {
        } catch (const NumberFormatError&) {
        }
    }
    return 0;
}
