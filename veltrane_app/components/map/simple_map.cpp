/*
 * Reads a world map from JSON, draws its countries with tap handling and converts geographic
 * positions to pixels on the same area. MapAttributes::fromJson takes the map's size and corner
 * positions, and latLongToPixels uses those corners for a Mercator projection.
 * SimpleMapPainter::paint reads the country list from the shared document, has pathOf scale each
 * outline to the requested size and draws it through a TouchyCanvas. Numbers inside texts go
 * through parseMapDouble, so malformed input ends in an exception: NumberFormatError for a bad
 * number, MapDataError for a wrong structure.
 */
#include "veltrane_app/components/map/simple_map.h"

#include <charconv>
#include <cmath>

namespace veltrane {

namespace {
constexpr double kDegreesToRadians = 0.017453292519943295; // pi / 180
constexpr double kQuarterPi = 0.7853981633974483;

double radians(double degrees) {
    return degrees * kDegreesToRadians;
}
} // namespace

NumberFormatError::NumberFormatError(const QString& source)
    : std::runtime_error(QStringLiteral("Invalid double: %1").arg(source).toStdString())
    , _source(source) {}

double parseMapDouble(const QString& text) {
    bool ok = false;
    // An empty text fails here too. Callers rely on that: QStringList::value() returns an empty
    // string for a missing piece, which then throws like any other bad number. The error carries
    // the text as it was before trimming.
    const double value = text.trimmed().toDouble(&ok);
    if (!ok) {
        throw NumberFormatError(text);
    }
    return value;
}

QString formatMapDouble(double value) {
    // Handled first, because to_chars would write "nan" or "inf" and the suffix below would be
    // added to it.
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    char buffer[64];
    // Writes the shortest text that reads back as the same double, about two dozen characters at
    // most, so the buffer suffices. A whole number such as 5 gets ".0" added below, while 0.5 and
    // exponent forms stay as they are.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

QString LatLong::toString() const {
    return QStringLiteral("LatLong(latitude: %1, longitude: %2)")
        .arg(formatMapDouble(latitude), formatMapDouble(longitude));
}

LatLong LatLong::fromString(const QString& text) {
    const QStringList pieces = text.split(QLatin1Char(','));
    LatLong result;
    // Longitude comes first in the text: "10.5,48.0" is longitude 10.5 and latitude 48. Further
    // pieces are ignored.
    result.longitude = parseMapDouble(pieces.value(0));
    result.latitude = parseMapDouble(pieces.value(1));
    return result;
}

double mercatorYProject(double latitude) {
    // The equator gives about 0, 60 degrees about 1.317, and values grow without bound towards the
    // poles. Beyond them the tangent is negative and the result is NaN, so latitudes should lie
    // strictly between -90 and 90.
    return std::log(std::tan(kQuarterPi + radians(latitude) / 2.0));
}

QString MapAttributes::toString() const {
    return QStringLiteral(
               "MapAttributes(mapWidth: %1, mapHeight: %2, topLeft: %3, bottomRight: %4, "
               "aspectRatio: %5)")
        .arg(formatMapDouble(mapWidth), formatMapDouble(mapHeight), topLeft.toString(),
             bottomRight.toString(), formatMapDouble(aspectRatio()));
}

namespace {
double realSize(const MapJson& document, const char* key) {
    const auto found = document.find(key);
    // A JSON integer is refused: 1000.0 passes, 1000 throws.
    if (found == document.end() || !found->is_number_float()) {
        throw MapDataError(std::string("map document: \"") + key +
                           "\" must be a number with a fractional part");
    }
    // Through its text, as the document wrote it.
    return parseMapDouble(QString::fromStdString(found->dump()));
}

QString cornerText(const MapJson& frame, const char* key) {
    const auto found = frame.find(key);
    if (found == frame.end() || !found->is_string()) {
        throw MapDataError(std::string("map document: corner \"") + key + "\" is missing");
    }
    return QString::fromStdString(found->get<std::string>());
}
} // namespace

MapAttributes MapAttributes::fromJson(const MapJson& document) {
    // Structural faults raise MapDataError, but a corner whose text does not hold two numbers
    // raises NumberFormatError from LatLong::fromString, so a caller has to expect both.
    if (!document.is_object()) {
        throw MapDataError("map document: not an object");
    }
    MapAttributes attributes;
    attributes.mapWidth = realSize(document, "w");
    attributes.mapHeight = realSize(document, "h");
    const auto frame = document.find("g");
    if (frame == document.end() || !frame->is_object()) {
        throw MapDataError("map document: the frame \"g\" is missing");
    }
    attributes.topLeft = LatLong::fromString(cornerText(*frame, "a"));
    attributes.bottomRight = LatLong::fromString(cornerText(*frame, "b"));
    return attributes;
}

QPointF MapAttributes::latLongToPixels(const LatLong& latLong, double width, double height) const {
    double longitude = latLong.longitude;
    // For a map that runs past the date line, positions just beyond it belong at the right edge.
    // With edges at -170 and 190 and a width of 720, longitude -175 becomes 185 and x is 355 / 360
    // * 720 = 710. Exactly -180 is not shifted.
    if (longitude < topLeft.longitude && longitude > -180.0) {
        longitude += 360.0;
    }
    const double x = (radians(longitude) - radians(topLeft.longitude)) /
                     (radians(bottomRight.longitude) - radians(topLeft.longitude)) * width;
    // Subtracting from the top makes y grow downwards: the top corner gives 0 and the bottom
    // corner `height`. The corners must differ in both directions, or the divisions are by zero.
    // Results are not clamped, so a position off the map lies outside the area.
    const double top = mercatorYProject(topLeft.latitude);
    const double y = (top - mercatorYProject(latLong.latitude)) /
                     (top - mercatorYProject(bottomRight.latitude)) * height;
    return {x, y};
}

SimpleMapInstruction SimpleMapInstruction::fromJson(const MapJson& country) {
    auto text = [&](const char* key) {
        const auto found = country.find(key);
        if (found == country.end() || !found->is_string()) {
            throw MapDataError(std::string("map country: \"") + key + "\" must be a text");
        }
        return QString::fromStdString(found->get<std::string>());
    };
    // Checked before the first call of text(), which looks up members and needs an object.
    if (!country.is_object()) {
        throw MapDataError("map country: not an object");
    }
    SimpleMapInstruction instruction;
    instruction.n = text("n");
    instruction.u = text("u");
    const auto commands = country.find("i");
    if (commands == country.end() || !commands->is_array()) {
        throw MapDataError("map country: \"i\" must be a list of texts");
    }
    instruction.i.reserve(static_cast<qsizetype>(commands->size()));
    // One entry that is not a text rejects the whole country. The commands' contents are examined
    // later, in pathOf().
    for (const auto& command : *commands) {
        if (!command.is_string()) {
            throw MapDataError("map country: \"i\" must be a list of texts");
        }
        instruction.i.append(QString::fromStdString(command.get<std::string>()));
    }
    return instruction;
}

SimpleMapPainter::SimpleMapPainter(std::shared_ptr<const MapJson> document,
                                   QColor defaultCountryColor, const QQuickItem* context,
                                   CountryTapAction onCountryTap, CountryBorder countryBorder)
    : _document(std::move(document))
    , _defaultCountryColor(defaultCountryColor)
    , _context(context)
    , _onCountryTap(std::move(onCountryTap))
    , _countryBorder(countryBorder) {}

bool SimpleMapPainter::shouldRepaint(const SimpleMapPainter&) const {
    // Holds for whatever the other painter carries, so a new document or colour does not request a
    // repaint through this method.
    return false;
}

QPainterPath SimpleMapPainter::pathOf(const SimpleMapInstruction& country, QSizeF size) {
    const double w = size.width();
    const double h = size.height();
    QPainterPath path;
    // With the winding rule, overlapping rings that run in the same direction stay filled; a hole
    // needs a ring running the opposite way.
    path.setFillRule(Qt::WindingFill);
    for (const QString& command : country.i) {
        if (command == QLatin1String("c")) {
            path.closeSubpath();
            continue;
        }
        const QStringList pieces = command.mid(1).split(QLatin1Char(','));
        // Coordinates are fractions of the size: "m0.5,0.25" on 800 by 400 moves to (400, 100).
        // They are parsed before the letter is looked at, so an unknown letter with valid numbers
        // is skipped, but one with bad numbers throws.
        const double x = parseMapDouble(pieces.value(0));
        const double y = parseMapDouble(pieces.value(1));
        const QChar kind = command.isEmpty() ? QChar() : command.front();
        if (kind == QLatin1Char('m')) {
            path.moveTo(w * x, h * y);
        } else if (kind == QLatin1Char('l')) {
            path.lineTo(w * x, h * y);
        }
    }
    return path;
}

void SimpleMapPainter::paint(MapCanvas& canvas, QSizeF size) const {
    TouchyCanvas touchy(_context, canvas);

    // The null test comes first here and in the condition below, so the placeholder iterator is
    // not compared or read when there is no document.
    const auto countries = _document ? _document->find("i") : MapJson::const_iterator();
    if (!_document || countries == _document->end() || !countries->is_array()) {
        throw MapDataError("map document: the country list \"i\" is missing");
    }
    // All countries are read before the first is drawn, so a structural fault leaves the canvas
    // untouched. A bad coordinate shows up only in pathOf(), when earlier countries may already be
    // drawn.
    std::vector<SimpleMapInstruction> instructions;
    instructions.reserve(countries->size());
    for (const auto& country : *countries) {
        instructions.push_back(SimpleMapInstruction::fromJson(country));
    }

    for (const auto& country : instructions) {
        const QPainterPath path = pathOf(country, size);
        auto callbacks = TouchCanvasUtil::getGestureCallbackMap(
            [action = _onCountryTap, code = country.u, name = country.n](const GestureDetail& d) {
                if (action) {
                    action(code, name, d);
                }
            });
        // The fill goes first, as it would otherwise cover the inner half of the outline. The same
        // Paint is then altered for the stroke, and both calls get the same callbacks.
        Paint paint{_defaultCountryColor, PaintingStyle::fill, 0.0};
        touchy.drawPath(path, paint, callbacks);
        paint.style = PaintingStyle::stroke;
        paint.color = _countryBorder.color;
        paint.strokeWidth = _countryBorder.width;
        touchy.drawPath(path, paint, callbacks);
    }
}

} // namespace veltrane
