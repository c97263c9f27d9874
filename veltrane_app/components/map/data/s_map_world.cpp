/*
 * Loads the map document from the Qt resources and derives the attributes from that same parsed
 * document, keeping both in function-local statics.
 */
#include "veltrane_app/components/map/data/s_map_world.h"

#include <QFile>

namespace veltrane {

namespace {
std::shared_ptr<const MapJson> decodeWorld() {
    QFile file(QStringLiteral(":/Veltrane/Map/data/world_map.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        throw MapDataError("the embedded world map is missing from the program's resources");
    }
    const QByteArray text = file.readAll();
    // With exceptions off, a syntax error yields a discarded value, which the check below turns
    // into MapDataError.
    auto document = std::make_shared<MapJson>(MapJson::parse(text.begin(), text.end(), nullptr,
                                                             /*allow_exceptions=*/false));
    if (document->is_discarded()) {
        throw MapDataError("the embedded world map is not valid JSON");
    }
    return document;
}
} // namespace

std::shared_ptr<const MapJson> SMapWorld::instructionsMercatorJSON() {
    // If decoding throws, the static stays uninitialised and the next call tries again; concurrent
    // first calls wait for one decode.
    static const std::shared_ptr<const MapJson> world = decodeWorld();
    return world;
}

const MapAttributes& SMapWorld::attributes() {
    static const MapAttributes attributes = MapAttributes::fromJson(*instructionsMercatorJSON());
    return attributes;
}

} // namespace veltrane
