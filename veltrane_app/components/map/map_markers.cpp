/*
 * Turns nodes already placed on the screen into markers and paints their pictures.
 * MapMarkers::group collects points linked by short steps into groups, whose constructor derives
 * the average position, the joined label and the count. A MapPointDisplay then wraps one point or
 * one group and describes it as MarkerParts, each with a rectangle, a picture key and the Circle
 * or Label that can render it. Rectangles are in logical pixels, while the render methods produce
 * images in device pixels. Label::boxIn and shadowReach supply the geometry for both the part
 * rectangles and the pictures, so the two have to change together.
 */
#include "veltrane_app/components/map/map_markers.h"

#include "veltrane_app/components/theme_state.h"

#include <QFontMetricsF>
#include <QHash>
#include <QHashFunctions>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace veltrane {

// Hashes the two fields that operator== compares. Adding the label or the id here would give equal
// nodes different hashes and break lookups in hashed containers.
size_t qHash(const MapNode& node, size_t seed) noexcept {
    return qHashMulti(seed, node.latitude, node.longitude);
}

double averageValue(const std::vector<double>& values) {
    double sum = 0.0;
    for (const double v : values) {
        sum += v;
    }
    // An empty list would divide 0 by 0 and give NaN, so callers pass at least one value.
    return sum / static_cast<double>(values.size());
}

MapPointGroup::MapPointGroup(std::vector<MapPoint> groupPoints)
    : points(std::move(groupPoints)) {
    // The parameter has been moved from by now, so everything below reads the member `points`. For
    // three points labelled "A", "" and "B" the label becomes "A, B" while the count is still "3".
    std::vector<double> xs;
    std::vector<double> ys;
    QStringList labels;
    xs.reserve(points.size());
    ys.reserve(points.size());
    for (const auto& point : points) {
        xs.push_back(point.x);
        ys.push_back(point.y);
        if (!point.label.isEmpty()) {
            labels.append(point.label);
        }
    }
    x = averageValue(xs);
    y = averageValue(ys);
    label = labels.join(QStringLiteral(", "));
    count = QString::number(points.size());
}

namespace {

// Cells are a little wider than the grouping distance, so that a point within reach lies at
// most one cell away even after the rounding of the division.
constexpr double kCellSize = 18.0;
// Coordinates beyond this are not binned (the cell arithmetic would lose precision); such points
// are compared with everything, which only costs time when they exist.
constexpr double kGridLimit = 1e12;

// Column and row of a grid cell. They are signed because marker coordinates may be negative.
struct CellKey {
    std::int64_t cx;
    std::int64_t cy;
    bool operator==(const CellKey&) const = default;
};

struct CellKeyHash {
    size_t operator()(const CellKey& k) const noexcept {
        // The casts to unsigned make negative cells and large products wrap in a defined way. A
        // collision costs only time, as CellKey's equality decides in the end.
        const auto a = static_cast<std::uint64_t>(k.cx) * 0x9E3779B97F4A7C15ULL;
        const auto b = static_cast<std::uint64_t>(k.cy) * 0xC2B2AE3D27D4EB4FULL;
        return static_cast<size_t>(a ^ (b >> 1) ^ (b << 31));
    }
};

// Exactly the test of the plain algorithm, so that both agree to the last bit.
bool withinReach(const MapPoint& a, const MapPoint& b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    // The limit is inclusive: offsets of 8 and 15 give exactly 17 and count as within reach. With
    // an infinite or NaN coordinate the comparison is false.
    return std::sqrt(dx * dx + dy * dy) <= MapMarkers::distance;
}

bool binnable(const MapPoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::abs(p.x) <= kGridLimit &&
           std::abs(p.y) <= kGridLimit;
}

CellKey cellOf(const MapPoint& p) {
    // Floor, unlike truncation, keeps cells equally wide across zero: x = -1 falls in cell -1,
    // 17.9 in cell 0 and 18 in cell 1. The casts fit because binnable() has bounded the
    // coordinates, so callers test that first.
    return {static_cast<std::int64_t>(std::floor(p.x / kCellSize)),
            static_cast<std::int64_t>(std::floor(p.y / kCellSize))};
}

} // namespace

MapMarkers MapMarkers::group(const std::vector<MapPoint>& points) {
    // Indices are stored in 32 bits and UINT32_MAX means "no cell", so the list has to stay
    // shorter than that.
    const size_t n = points.size();
    MapMarkers result;

    // Bin the points: each cell is a range of `members`; the still unvisited members of a cell
    // are kept at the front of its range, so visited points are never looked at again.
    std::unordered_map<CellKey, std::uint32_t, CellKeyHash> cellIndex;
    // There can be at most one cell per point, so the table does not rehash while it is filled.
    cellIndex.reserve(n);
    std::vector<std::uint32_t> cellOfPoint(n, UINT32_MAX);
    std::vector<std::uint32_t> cellSize;
    std::vector<std::uint32_t> unbinned; // points compared with everything (see kGridLimit)
    for (size_t i = 0; i < n; ++i) {
        if (!binnable(points[i])) {
            // Infinite or undefined positions are never within reach of anything; huge finite
            // ones may be, of each other.
            if (std::isfinite(points[i].x) && std::isfinite(points[i].y)) {
                unbinned.push_back(static_cast<std::uint32_t>(i));
            }
            continue;
        }
        // The next free number is offered for the cell and is kept only if the key is new; an
        // existing cell keeps its number. The push below must follow each insertion, or numbers
        // and sizes would drift apart.
        const auto [it, inserted] =
            cellIndex.try_emplace(cellOf(points[i]), static_cast<std::uint32_t>(cellSize.size()));
        if (inserted) {
            cellSize.push_back(0);
        }
        cellOfPoint[i] = it->second;
        ++cellSize[it->second];
    }
    // Running sums turn sizes into ranges: sizes 2, 1 and 3 give starts 0, 2, 3 and 6. The extra
    // last entry is the number of binned points, which sizes `members`.
    std::vector<std::uint32_t> cellStart(cellSize.size() + 1, 0);
    for (size_t c = 0; c < cellSize.size(); ++c) {
        cellStart[c + 1] = cellStart[c] + cellSize[c];
    }
    std::vector<std::uint32_t> cellLive(cellSize.size(), 0); // unvisited count per cell
    std::vector<std::uint32_t> members(cellStart.back());
    std::vector<std::uint32_t> slot(n, UINT32_MAX); // where each binned point sits in members
    // Here cellLive serves as the write position within each cell. It ends at the cell's full
    // size, which is also the right starting state: nobody visited yet.
    for (size_t i = 0; i < n; ++i) {
        const std::uint32_t c = cellOfPoint[i];
        if (c != UINT32_MAX) {
            const std::uint32_t s = cellStart[c] + cellLive[c]++;
            members[s] = static_cast<std::uint32_t>(i);
            slot[i] = s;
        }
    }

    std::vector<char> visited(n, 0);
    // Marks a point as taken and removes it from its cell's live range. Call it once per point: a
    // second call would shrink the range again and hide a point that is still unvisited.
    auto visit = [&](std::uint32_t i) {
        visited[i] = 1;
        const std::uint32_t c = cellOfPoint[i];
        if (c == UINT32_MAX) {
            return;
        }
        // Swap it behind the cell's live members.
        const std::uint32_t last = cellStart[c] + --cellLive[c];
        // With live members 4, 7, 9, visiting 4 leaves 9, 7 | 4 and two live. The displaced point
        // needs its slot updated too, or its own later visit would swap the wrong entry. If the
        // point is already last, both slot writes hit the same entry and the second one leaves the
        // right value.
        const std::uint32_t other = members[last];
        std::swap(members[slot[i]], members[last]);
        slot[other] = slot[i];
        slot[i] = last;
    };

    std::vector<std::uint32_t> cluster;
    std::vector<std::uint32_t> reached;
    // Taking seeds in list order is what puts clusters in the order of their first point.
    for (size_t seed = 0; seed < n; ++seed) {
        if (visited[seed]) {
            continue;
        }
        cluster.clear();
        cluster.push_back(static_cast<std::uint32_t>(seed));
        visit(static_cast<std::uint32_t>(seed));
        // The cluster grows while it is walked, so it doubles as the queue of a breadth-first
        // search. The loop uses an index because push_back may move the storage; `member` refers
        // into `points` and stays valid.
        for (size_t k = 0; k < cluster.size(); ++k) {
            const MapPoint& member = points[cluster[k]];
            reached.clear();
            // Such a point can only be the seed, since withinReach() is false for it, and so it
            // ends up as a single marker.
            if (!std::isfinite(member.x) || !std::isfinite(member.y)) {
                continue;
            }
            if (binnable(member)) {
                const CellKey home = cellOf(member);
                // Nine cells are searched, the home cell included. From x = 17 in cell 0 the reach
                // ends at 34, still in cell 1; cell 2 starts at 36.
                for (std::int64_t dy = -1; dy <= 1; ++dy) {
                    for (std::int64_t dx = -1; dx <= 1; ++dx) {
                        const auto found = cellIndex.find({home.cx + dx, home.cy + dy});
                        if (found == cellIndex.end()) {
                            continue;
                        }
                        const std::uint32_t c = found->second;
                        // No point is visited during this search, so the live ranges stay still
                        // while they are read. The member itself was visited earlier and does not
                        // turn up again.
                        for (std::uint32_t s = cellStart[c]; s < cellStart[c] + cellLive[c]; ++s) {
                            if (withinReach(member, points[members[s]])) {
                                reached.push_back(members[s]);
                            }
                        }
                    }
                }
                // A point just past the grid limit can still be close to one just inside it, so
                // binned members check these as well.
                for (const std::uint32_t i : unbinned) {
                    if (!visited[i] && withinReach(member, points[i])) {
                        reached.push_back(i);
                    }
                }
            } else {
                // A member outside the grid has no home cell, so the full list is scanned, binned
                // points included.
                for (size_t i = 0; i < n; ++i) {
                    if (!visited[i] && withinReach(member, points[i])) {
                        reached.push_back(static_cast<std::uint32_t>(i));
                    }
                }
            }
            // In list order, as a scan of the whole list would have met them.
            std::sort(reached.begin(), reached.end());
            // A point sits in one cell or in `unbinned`, so it occurs once in `reached` and
            // visit() runs once for it. Marking it now keeps later members of the cluster from
            // reaching it again.
            for (const std::uint32_t i : reached) {
                visit(i);
                cluster.push_back(i);
            }
        }
        if (cluster.size() == 1) {
            result.points.push_back(points[cluster.front()]);
        } else {
            // Copied in the order of discovery, which fixes the order of the group's label, of the
            // ids passed on by tap() and of the additions behind its averages.
            std::vector<MapPoint> groupPoints;
            groupPoints.reserve(cluster.size());
            for (const std::uint32_t i : cluster) {
                groupPoints.push_back(points[i]);
            }
            result.groups.emplace_back(std::move(groupPoints));
        }
    }
    return result;
}

namespace {

// A font size in logical pixels, fractional sizes included, for painting on `image`.
QFont fontOfPixelSize(QFont font, double pixelSize, const QImage& image) {
    // QFont takes pixel sizes as integers only, so a fractional size goes through points: 18.6
    // pixels at 96 dpi become 13.95 points.
    font.setPointSizeF(pixelSize * 72.0 / image.logicalDpiY());
    return font;
}

QImage transparentImage(QSizeF logicalSize, double devicePixelRatio) {
    // Rounded up so that a fractional edge is not cut off: 15 logical pixels at a ratio of 1.25
    // give 18.75 and thus 19. The minimum of 1 keeps an empty size from yielding a null image, on
    // which a QPainter cannot paint.
    QImage image(std::max(1, static_cast<int>(std::ceil(logicalSize.width() * devicePixelRatio))),
                 std::max(1, static_cast<int>(std::ceil(logicalSize.height() * devicePixelRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Gaussian blur of an alpha mask, in two passes.
QImage blurred(const QImage& mask, double sigma) {
    // Weights beyond three sigma are small enough to drop. A sigma of 2.8094 gives a radius of 9
    // and a kernel of 19 weights.
    const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<float> kernel(2 * radius + 1);
    float total = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[i + radius] = std::exp(-(i * i) / static_cast<float>(2 * sigma * sigma));
        total += kernel[i + radius];
    }
    // Scaled to a sum of 1, so that the inside of a large opaque area keeps its full value.
    for (auto& k : kernel) {
        k /= total;
    }
    const int w = mask.width();
    const int h = mask.height();
    std::vector<float> a(static_cast<size_t>(w) * h);
    std::vector<float> b(a.size());
    for (int y = 0; y < h; ++y) {
        // One byte is read per pixel, so the mask must be Format_Alpha8. Rows are fetched one by
        // one because QImage may pad them.
        const uchar* line = mask.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            a[static_cast<size_t>(y) * w + x] = line[x];
        }
    }
    // Horizontal pass from `a` into `b`; the loop further down does the same vertically. A
    // two-dimensional Gaussian splits this way, so the work per pixel grows with the radius and
    // not with its square. Neighbours outside the image count as transparent.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int i = -radius; i <= radius; ++i) {
                const int xx = x + i;
                if (xx >= 0 && xx < w) {
                    sum += kernel[i + radius] * a[static_cast<size_t>(y) * w + xx];
                }
            }
            b[static_cast<size_t>(y) * w + x] = sum;
        }
    }
    QImage out(w, h, QImage::Format_Alpha8);
    for (int y = 0; y < h; ++y) {
        uchar* line = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int i = -radius; i <= radius; ++i) {
                const int yy = y + i;
                if (yy >= 0 && yy < h) {
                    sum += kernel[i + radius] * b[static_cast<size_t>(yy) * w + x];
                }
            }
            // Adding 0.5 rounds to nearest, as the cast truncates: 127.6 becomes 128. The clamp
            // guards against a sum slightly above 255.
            line[x] = static_cast<uchar>(std::clamp(sum + 0.5f, 0.0f, 255.0f));
        }
    }
    return out;
}

// The label's shadow: grey at 40 %, 3 down, blur 4 (the usual conversion of a blur radius to a
// Gaussian sigma), spread 1.
constexpr double kShadowOffsetY = 3.0;
constexpr double kShadowBlurRadius = 4.0;
constexpr double kShadowSpread = 1.0;
// Works out at 2.8094 logical pixels.
constexpr double kShadowSigma = kShadowBlurRadius * 0.57735 + 0.5;
constexpr double kLabelRadius = 10.0;
constexpr double kLabelPadding = 5.0;

} // namespace

QImage Circle::render(double devicePixelRatio) const {
    QImage image = transparentImage(size(), devicePixelRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // From here on coordinates are logical; the font size is scaled along with the shape.
    painter.scale(devicePixelRatio, devicePixelRatio);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(QPointF(0, 0), size()));
    if (!text.isEmpty()) {
        // The theme font at its regular weight.
        painter.setFont(fontOfPixelSize(QFont(QStringLiteral("Manrope")), fontSize, image));
        painter.setPen(textColor);
        painter.drawText(QRectF(QPointF(0, 0), size()), Qt::AlignCenter, text);
    }
    return image;
}

QFont Label::font() {
    QFont font(QStringLiteral("Manrope"));
    // boxIn() measures with this font and render() draws with it, so a change here resizes the box
    // to match.
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

QRectF Label::boxIn(QSizeF markerSize) const {
    if (text.isEmpty()) {
        return {};
    }
    // Measured once per text: the layer asks for every labelled marker on every frame.
    thread_local QHash<QString, QSizeF> measured;
    auto found = measured.constFind(text);
    if (found == measured.constEnd()) {
        // The cache is emptied as a whole once it has passed 1024 texts, which bounds memory when
        // labels keep changing. Text alone is enough as the key because font and padding are
        // fixed, and each thread has its own cache, so no lock is needed.
        if (measured.size() > 1024) {
            measured.clear();
        }
        const QFontMetricsF metrics(font());
        found = measured.insert(
            text, QSizeF(metrics.horizontalAdvance(text) + 2 * kLabelPadding, metrics.height()));
    }
    // `bottom` is measured upwards from the marker's lower edge. For a marker 15 high, a bottom of
    // 10 and a text 16 high, the top is 15 - 10 - 16 = -11, above the marker.
    return {left, markerSize.height() - bottom - found->height(), found->width(), found->height()};
}

QMarginsF Label::shadowReach() {
    // 1 + ceil(8.43) is 10, so the margins are 10 left, 7 top, 10 right and 13 bottom. The
    // downward offset moves reach from the top to the bottom.
    const double blur = kShadowSpread + std::ceil(3 * kShadowSigma);
    return {blur, blur - kShadowOffsetY, blur, blur + kShadowOffsetY};
}

QImage Label::render(double devicePixelRatio) const {
    // Only the size of this box is used, so any marker size would do. For empty text the result is
    // a blank image of the margins alone.
    const QRectF box = boxIn({0, 0});
    const QMarginsF reach = shadowReach();
    const QSizeF logical = box.size().grownBy(reach);
    QImage image = transparentImage(logical, devicePixelRatio);
    if (text.isEmpty()) {
        return image;
    }
    const QRectF boxRect(QPointF(reach.left(), reach.top()), box.size());
    // Limited to half the height, so that a low box gets round ends: a height of 16 gives 8.
    const double radius = std::min(kLabelRadius, box.height() / 2);

    QImage mask(image.size(), QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The enclosing block ends this painter before blurred() reads the mask.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(devicePixelRatio, devicePixelRatio);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // The corner radius grows by the spread as well, which keeps the shadow's corners
        // concentric with the box's before the shift.
        const QRectF shadowRect =
            boxRect.adjusted(-kShadowSpread, -kShadowSpread, kShadowSpread, kShadowSpread)
                .translated(0, kShadowOffsetY);
        p.drawRoundedRect(shadowRect, radius + kShadowSpread, radius + kShadowSpread);
    }
    // The mask is in device pixels, so sigma is scaled too; at a ratio of 2 it is 5.6188.
    const QImage shadow = blurred(mask, kShadowSigma * devicePixelRatio);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    {
        QImage tinted(image.size(), QImage::Format_ARGB32_Premultiplied);
        tinted.fill(theme::color(theme::Role::MapLabelShadow));
        QPainter t(&tinted);
        // DestinationIn keeps the tint in proportion to the shadow's alpha, turning the mask into
        // a coloured shadow.
        t.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        t.drawImage(0, 0, shadow);
        t.end();
        painter.drawImage(0, 0, tinted);
    }
    // Scaling starts after the shadow is drawn, because that image already has device size and
    // would otherwise be enlarged twice.
    painter.scale(devicePixelRatio, devicePixelRatio);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::color(theme::Role::MapLabel));
    painter.drawRoundedRect(boxRect, radius, radius);
    painter.setFont(font());
    painter.setPen(theme::color(theme::Role::MapLabelText));
    painter.drawText(boxRect.adjusted(kLabelPadding, 0, -kLabelPadding, 0),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
    return image;
}

QColor MapPointDisplay::markerColor() {
    return theme::color(theme::Role::MapMarker);
}

QColor MapPointDisplay::groupTextColor() {
    return theme::color(theme::Role::MapGroupText);
}

MapPointDisplay::MapPointDisplay(const MapPoint* point, const MapPointGroup* group)
    : _point(point)
    , _group(group) {
    // Past these checks exactly one pointer is set, and the other methods branch on `_point`
    // alone. Both are kept as plain pointers, so the point or group must outlive this object.
    if (point && group) {
        throw std::invalid_argument("Either point or group can be specified, but not both");
    }
    if (!point && !group) {
        throw std::invalid_argument("A marker needs a point or a group");
    }
}

QRectF MapPointDisplay::box() const {
    // A point at (100, 50) gives a square from (92.5, 42.5) with sides of 15; a group there starts
    // at (80, 30) with sides of 40.
    if (_point) {
        return {_point->x - pointRadius, _point->y - pointRadius, 2 * pointRadius, 2 * pointRadius};
    }
    return {_group->x - groupOuterRadius, _group->y - groupOuterRadius, 2 * groupOuterRadius,
            2 * groupOuterRadius};
}

namespace {
// The pictures differ only by kind and, for a group, by its count: short fixed keys, as they are
// made for every marker on every frame.
MarkerPart circlePart(const Circle& circle, QPointF centre, bool translucent, QString key) {
    MarkerPart part;
    part.kind = MarkerPart::Kind::circle;
    // Transparency is applied to a copy, and the key says nothing of colour: a picture stored
    // under it belongs to the appearance it was drawn in.
    Circle drawn = circle;
    if (translucent) {
        drawn.color.setAlphaF(0.5f);
    }
    part.rect = QRectF(centre - QPointF(circle.radius, circle.radius), circle.size());
    part.key = std::move(key);
    part.circle = drawn;
    return part;
}

void addLabel(std::vector<MarkerPart>& parts, const Label& label, const QRectF& box) {
    if (label.text.isEmpty()) {
        return;
    }
    MarkerPart part;
    part.kind = MarkerPart::Kind::label;
    // boxIn() answers relative to the marker's corner, hence the shift into layer coordinates. The
    // shadow margins added next make the rectangle match the size of Label::render().
    const QRectF labelBox = label.boxIn(box.size()).translated(box.topLeft());
    part.rect = labelBox.marginsAdded(Label::shadowReach());
    // The prefix keeps a label reading "dot" apart from the dot's own key. The offsets are left
    // out, as they move the picture without changing it.
    part.key = QStringLiteral("label|") + label.text;
    part.label = label;
    parts.push_back(std::move(part));
}
} // namespace

std::vector<MarkerPart> MapPointDisplay::parts() const {
    std::vector<MarkerPart> parts;
    const QRectF markerBox = box();
    if (_point) {
        parts.push_back(circlePart(Circle{pointRadius, 0.0, {}, markerColor()},
                                   QPointF(_point->x, _point->y), false, QStringLiteral("dot")));
        addLabel(parts, Label{12.0, 10.0, _point->label}, markerBox);
        return parts;
    }
    // Added first so that the circles lie over the label's shadow, which reaches 10 to the left.
    // An offset of 40 is the full width of the group's box, so the label starts at its right edge.
    addLabel(parts, Label{40.0, 30.0, _group->label}, markerBox);
    const QPointF centre(_group->x, _group->y);
    parts.push_back(circlePart(Circle{groupOuterRadius, 0.0, {}, markerColor()}, centre, true,
                               QStringLiteral("halo")));
    // The opaque inner disc goes on top of the halo. Groups with the same count have the same key
    // and can share a picture.
    parts.push_back(circlePart(
        Circle{groupInnerRadius, groupFontSize, _group->count, markerColor(), groupTextColor()},
        centre, false, QStringLiteral("count|") + _group->count));
    return parts;
}

void MapPointDisplay::tap(const PointTapAction& onPointTap,
                          const GroupTapAction& onGroupTap) const {
    // An empty callback is skipped, so a tap without a handler does nothing.
    if (_point) {
        if (onPointTap) {
            onPointTap(_point->node.id);
        }
        return;
    }
    QStringList ids;
    for (const auto& point : _group->points) {
        ids.append(point.node.id);
    }
    if (onGroupTap) {
        onGroupTap(ids);
    }
}

} // namespace veltrane
