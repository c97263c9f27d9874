#pragma once

#include "veltrane_app/components/map/canvas/touchy_canvas.h"

#include <QColor>
#include <QMetaType>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

class QQuickItem;

namespace veltrane {

using MapJson = nlohmann::ordered_json;

// A number in a map text that cannot be read ("Invalid double", with the text that failed).
class NumberFormatError : public std::runtime_error {
public:
    explicit NumberFormatError(const QString& source);
    QString message() const { return QStringLiteral("Invalid double"); }
    const QString& source() const { return _source; }

private:
    QString _source;
};

// A map document or country object that breaks the document's form.
class MapDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a decimal number as map texts write it; throws NumberFormatError.
double parseMapDouble(const QString& text);
// A double written as the map's texts show numbers: shortest exact form, "1009.0" for whole ones.
QString formatMapDouble(double value);

// A geographic point in degrees.
struct LatLong {
    Q_GADGET
    Q_PROPERTY(double latitude MEMBER latitude)
    Q_PROPERTY(double longitude MEMBER longitude)
public:
    double latitude = 0.0;
    double longitude = 0.0;

    bool operator==(const LatLong& other) const {
        return latitude == other.latitude && longitude == other.longitude;
    }
    QString toString() const;
    // "longitude,latitude" (the frame corners' form); throws NumberFormatError.
    static LatLong fromString(const QString& text);
};

// The Mercator ordinate of a latitude in degrees.
double mercatorYProject(double latitude);

// The natural size and geographic frame of a map document.
struct MapAttributes {
    Q_GADGET
    Q_PROPERTY(double mapWidth MEMBER mapWidth)
    Q_PROPERTY(double mapHeight MEMBER mapHeight)
    Q_PROPERTY(double aspectRatio READ aspectRatio)
public:
    double mapWidth = 0.0;
    double mapHeight = 0.0;
    LatLong topLeft;
    LatLong bottomRight;

    double aspectRatio() const { return mapHeight / mapWidth; }
    QString toString() const;

    // From a decoded document: `w` and `h` must be JSON reals (1009.0), `g` must hold both
    // corners `a` and `b`. Throws MapDataError or NumberFormatError.
    static MapAttributes fromJson(const MapJson& document);

    // Where a geographic point lies on this map drawn at width x height. Longitudes just east of
    // the date line are moved by 360 degrees to the map's right end, where the data draws them;
    // the result is not clamped.
    QPointF latLongToPixels(const LatLong& latLong, double width, double height) const;
};

// One country of a map document: name, code and path commands.
struct SimpleMapInstruction {
    QString n;
    QString u;
    QStringList i;

    // Throws MapDataError when a key is missing or of the wrong type.
    static SimpleMapInstruction fromJson(const MapJson& country);
};

// Colour and line width of country outlines.
struct CountryBorder {
    QColor color;
    double width = 0.0;
};

using CountryTapAction =
    std::function<void(const QString& code, const QString& name, const GestureDetail& details)>;

// Draws a document's countries, each filled and then outlined, and registers each country twice
// (fill and outline) as a tappable shape on a touch canvas bound to `context`.
class SimpleMapPainter {
public:
    // `document` is the whole decoded document; the painter draws its country list `i`.
    SimpleMapPainter(std::shared_ptr<const MapJson> document, QColor defaultCountryColor,
                     const QQuickItem* context, CountryTapAction onCountryTap,
                     CountryBorder countryBorder);

    // Draws every country on `canvas` scaled to `size`. A command whose numbers cannot be read
    // stops the painting with NumberFormatError; what was drawn before it stays drawn. A broken
    // country object throws MapDataError before anything is drawn.
    void paint(MapCanvas& canvas, QSizeF size) const;

    // The drawing depends only on the document, which never changes: a new painter never forces
    // a repaint.
    bool shouldRepaint(const SimpleMapPainter& oldDelegate) const;

    // The path of one country's commands on a map of `size`.
    static QPainterPath pathOf(const SimpleMapInstruction& country, QSizeF size);

private:
    std::shared_ptr<const MapJson> _document;
    QColor _defaultCountryColor;
    const QQuickItem* _context;
    CountryTapAction _onCountryTap;
    CountryBorder _countryBorder;
};

} // namespace veltrane

Q_DECLARE_METATYPE(veltrane::LatLong)
Q_DECLARE_METATYPE(veltrane::MapAttributes)
