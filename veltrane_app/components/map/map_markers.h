#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMetaType>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace veltrane {

// One node to show on the map. Two nodes are equal when they stand at the same place; the label
// and the identifier play no part.
struct MapNode {
    Q_GADGET
    QML_VALUE_TYPE(mapNode)
    Q_PROPERTY(double latitude MEMBER latitude)
    Q_PROPERTY(double longitude MEMBER longitude)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString id MEMBER id)
public:
    double latitude = 0.0;
    double longitude = 0.0;
    QString label;
    QString id;

    bool operator==(const MapNode& other) const {
        return latitude == other.latitude && longitude == other.longitude;
    }
};

size_t qHash(const MapNode& node, size_t seed = 0) noexcept;

// The sum of the numbers, added in order, divided by their count (never called with none).
double averageValue(const std::vector<double>& values);

// A node placed on the screen (marker layer coordinates).
struct MapPoint {
    MapNode node;
    double x = 0.0;
    double y = 0.0;
    QString label;
};

// Points close enough on the screen to be shown as one marker.
struct MapPointGroup {
    explicit MapPointGroup(std::vector<MapPoint> points);

    std::vector<MapPoint> points;
    double x = 0.0; // average of the points' x
    double y = 0.0; // average of the points' y
    QString label;  // the non-empty labels, in order, joined by ", "
    QString count;  // the number of points, in decimal
};

// The result of grouping: clusters of two or more points become groups, the others stay single.
struct MapMarkers {
    // Screen distance (logical pixels) at or under which two points join one cluster.
    static constexpr double distance = 17.0;

    std::vector<MapPointGroup> groups;
    std::vector<MapPoint> points;

    // The connected sets of points linked by steps of at most `distance`. Clusters come in the
    // order of their first point; a cluster's points in the order they were reached: from each
    // member in turn, the unvisited points within reach, in list order. Points are told apart by
    // their place in the list, so two nodes at one place are two points (and form a group).
    //
    // Runs in about linear time: the points are binned in a grid of cells wider than the
    // distance, so only the eight neighbouring cells are searched; the reached points of one
    // member are sorted back into list order, which keeps the result identical to the plain
    // member-by-member scan of the whole list.
    static MapMarkers group(const std::vector<MapPoint>& points);
};

// A filled circle of diameter 2 * radius, with an optional text centred in textColor.
struct Circle {
    double radius = 0.0;
    double fontSize = 0.0;
    QString text;
    QColor color;
    QColor textColor = Qt::white;

    QSizeF size() const { return {2 * radius, 2 * radius}; }
    // The picture at `devicePixelRatio` (device pixels per logical pixel).
    QImage render(double devicePixelRatio) const;
};

// A marker's label: a rounded box with a soft shadow and text in the theme's map label colours
// (the appearance at the time it is drawn), placed at `left` from
// the marker box's left edge and `bottom` from its lower edge. Empty text shows nothing.
struct Label {
    double left = 0.0;
    double bottom = 0.0;
    QString text;

    static QFont font();
    // The box (without shadow) relative to a marker box of `markerSize`; empty for empty text.
    QRectF boxIn(QSizeF markerSize) const;
    // How far the shadow reaches past the box on each side (left, top, right, bottom).
    static QMarginsF shadowReach();
    // The picture of box and shadow; its logical size is the box grown by shadowReach().
    QImage render(double devicePixelRatio) const;
};

// One drawable part of a marker, in logical pixels of the marker layer.
struct MarkerPart {
    enum class Kind { circle, label } kind = Kind::circle;
    QRectF rect; // where the picture goes (for a label: box plus shadow)
    QString key; // identifies the picture, so equal parts share one texture
    std::optional<Circle> circle;
    std::optional<Label> label;
};

using PointTapAction = std::function<void(const QString& id)>;
using GroupTapAction = std::function<void(const QStringList& ids)>;

// The marker of a single point or of a group: its box (the dot's or the outer circle's square,
// the only area that takes taps) and its parts in drawing order.
class MapPointDisplay {
public:
    // Exactly one of `point` and `group`; throws std::invalid_argument otherwise.
    MapPointDisplay(const MapPoint* point, const MapPointGroup* group);

    QRectF box() const;
    std::vector<MarkerPart> parts() const;
    bool isGroup() const { return _group != nullptr; }
    // A tap in the box calls onPointTap with the node's id, or onGroupTap with the group's ids
    // in group order.
    void tap(const PointTapAction& onPointTap, const GroupTapAction& onGroupTap) const;

    static constexpr double pointRadius = 7.5;
    static constexpr double groupOuterRadius = 20.0;
    static constexpr double groupInnerRadius = 14.0;
    static constexpr double groupFontSize = 18.6;
    // The theme's marker colours in the current appearance.
    static QColor markerColor();
    static QColor groupTextColor();

private:
    const MapPoint* _point;
    const MapPointGroup* _group;
};

} // namespace veltrane

Q_DECLARE_METATYPE(veltrane::MapNode)
