// One country's path commands ("m0.5,0.25", "l0.6,0.3", "c"), one a line, turned into a path.
// The corner texts of the map frame ("longitude,latitude") go through the same number reader.

#include "fuzz_support.h"
#include "veltrane_app/components/map/simple_map.h"

#include <cmath>

using namespace veltrane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogger();
    const QString text = fuzz::textOf(data, size);
    SimpleMapInstruction country;
    country.n = QStringLiteral("Fuzzland");
    country.u = QStringLiteral("FZ");
    country.i = text.split(u'\n');
    try {
        const QPainterPath path = SimpleMapPainter::pathOf(country, QSizeF(1009.0, 665.0));
        (void)path.boundingRect();
        (void)path.contains(QPointF(500.0, 300.0));
    } catch (const NumberFormatError&) {
    }
    for (const QString& line : country.i) {
        try {
            const double value = parseMapDouble(line);
            // A number that reads must write and read back as itself.
            if (std::isfinite(value) && parseMapDouble(formatMapDouble(value)) != value)
                fuzz::broken("a map number does not read back the same");
            (void)LatLong::fromString(line).toString();
        } catch (const NumberFormatError&) {
        }
    }
    return 0;
}
