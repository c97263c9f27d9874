/*
 * Places the nodes of a map as markers over it, groups them and draws them through the Qt Quick
 * scene graph. Nodes are first projected onto the map at its natural size, and that result is
 * kept. Each rebuild then runs the positions through the controller's matrix, groups them, and
 * turns the groups and single points into sprites that name cached pictures by key. Changes only
 * mark the item dirty and ask for a polish, so the rebuild happens once before the next frame, or
 * earlier if markers are read. updatePaintNode copies the sprites into one painter node on the
 * software renderer, or into one image node per sprite elsewhere.
 */
#include "veltrane_app/components/map/vt_map_marker.h"

#include "veltrane_app/components/map/data/s_map_world.h"
#include "veltrane_app/components/theme_state.h"
#include "veltrane_log/logger.h"

#include <QJSValue>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QSGTexture>
#include <cmath>
#include <set>

namespace veltrane {

namespace {

// Pictures and textures beyond this many are dropped when unused (labels are few in practice,
// but a long session could meet many group counts).
constexpr int kCacheLimit = 256;

// Owns the textures of the marker pictures; deleted by the scene graph on its own thread.
class MarkerRootNode final : public QSGNode {
public:
    // The image nodes are told not to own their textures, so this node has to free them.
    ~MarkerRootNode() override { qDeleteAll(textures); }
    QHash<QString, QSGTexture*> textures;
    // The pixel ratio the textures were made at.
    double ratio = 0.0;
    // ...and the generation of the pictures (a new appearance draws them anew).
    int generation = -1;
};

// The software renderer tracks the region of every node it draws, which grows costly with
// hundreds of small marker nodes; there all markers are painted by one node instead.
class SoftwareMarkerNode final : public QSGRenderNode {
public:
    // One picture and its place in the item's coordinates.
    struct Sprite {
        QRectF rect;
        QImage image;
    };
    explicit SoftwareMarkerNode(QQuickWindow* window)
        : _window(window) {}

    // The frame's clip region replaces the painter's clip before the item's matrix is set. The
    // clip to `bounds` comes after it, since `bounds` is in item coordinates, and it narrows the
    // first clip rather than replacing it.
    void render(const RenderState* state) override {
        auto* painter = static_cast<QPainter*>(_window->rendererInterface()->getResource(
            _window, QSGRendererInterface::PainterResource));
        if (!painter) {
            return;
        }
        const QRegion* clip = state->clipRegion();
        if (clip && !clip->isEmpty()) {
            painter->setClipRegion(*clip, Qt::ReplaceClip);
        }
        painter->setTransform(matrix()->toTransform());
        painter->setOpacity(inheritedOpacity());
        painter->setClipRect(bounds, Qt::IntersectClip);
        for (const auto& sprite : sprites) {
            if (sprite.rect.intersects(bounds)) {
                painter->drawImage(sprite.rect, sprite.image);
            }
        }
    }
    StateFlags changedStates() const override { return {}; }
    // Promises the renderer that nothing is painted outside rect(); the clip to `bounds` in
    // render() keeps that promise.
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return bounds; }

    std::vector<Sprite> sprites;
    QRectF bounds;

private:
    QQuickWindow* _window;
};

// Accepts a MapNode, a JavaScript object or a variant map. On failure it returns false with the
// reason in `error`, and `node` may already be partly written, so callers should pass a fresh node
// and drop it on failure.
bool readNode(const QVariant& value, MapNode& node, QString& error) {
    if (value.metaType() == QMetaType::fromType<MapNode>()) {
        node = value.value<MapNode>();
        return true;
    }
    QVariant plain = value;
    if (plain.metaType() == QMetaType::fromType<QJSValue>()) {
        plain = plain.value<QJSValue>().toVariant();
    }
    if (plain.metaType() != QMetaType::fromType<QVariantMap>()) {
        error = QStringLiteral("not a node object (%1)").arg(QString::fromLatin1(plain.typeName()));
        return false;
    }
    const QVariantMap map = plain.toMap();
    auto number = [&](const char* key, double& out) {
        const QVariant v = map.value(QLatin1String(key));
        bool ok = false;
        out = v.toDouble(&ok);
        const bool numeric =
            v.metaType().id() == QMetaType::Double || v.metaType().id() == QMetaType::Int ||
            v.metaType().id() == QMetaType::LongLong || v.metaType().id() == QMetaType::Float;
        if (!ok || !numeric) {
            error = QStringLiteral("\"%1\" must be a number").arg(QLatin1String(key));
            return false;
        }
        return true;
    };
    if (!number("latitude", node.latitude) || !number("longitude", node.longitude)) {
        return false;
    }
    // Label and id are optional: a missing key leaves an empty string.
    node.label = map.value(QStringLiteral("label")).toString();
    node.id = map.value(QStringLiteral("id")).toString();
    return true;
}

} // namespace

VTMapMarker::VTMapMarker(QQuickItem* parent)
    : QQuickItem(parent) {
    setFlag(ItemHasContents);
    // The pictures carry the theme's colours: a new appearance draws them all again.
    connect(&ThemeState::instance(), &ThemeState::appearanceChanged, this, [this] {
        _images.clear();
        // The keys may be the same after an appearance change, so the generation is what tells
        // updatePaintNode that its textures are out of date.
        ++_imageGeneration;
        triggerRebuild();
    });
    // A world map that cannot be read is logged and the item is still built; setMapAttributes can
    // supply a frame later.
    try {
        setMapAttributes(SMapWorld::attributes());
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("VTMapMarker: %1").arg(QString::fromUtf8(e.what())));
    }
}

VTMapMarker::~VTMapMarker() = default;

// Takes a typed list or a JavaScript or variant list. An invalid or null value, or one that is not
// a list, gives an empty list and so clears the markers. A node that cannot be read is logged with
// its index in the input and skipped, so the others still show.
void VTMapMarker::setNodes(const QVariant& nodes) {
    _nodesValue = nodes;
    QList<MapNode> list;
    if (nodes.metaType() == QMetaType::fromType<QList<MapNode>>()) {
        list = nodes.value<QList<MapNode>>();
    } else if (nodes.isValid() && !nodes.isNull()) {
        QVariant plain = nodes;
        if (plain.metaType() == QMetaType::fromType<QJSValue>()) {
            plain = plain.value<QJSValue>().toVariant();
        }
        const QVariantList values = plain.toList();
        for (qsizetype i = 0; i < values.size(); ++i) {
            MapNode node;
            QString error;
            if (readNode(values[i], node, error)) {
                list.append(node);
            } else {
                logger().error(
                    QStringLiteral("VTMapMarker: node %1 left out: %2").arg(i).arg(error));
            }
        }
    }
    setNodeList(std::move(list));
    emit nodesChanged();
}

void VTMapMarker::setNodeList(QList<MapNode> nodes) {
    _nodes = std::move(nodes);
    projectNodes();
}

// Null is allowed: positions then stay at the map's natural size. The old controller is
// disconnected first, so its later changes no longer trigger rebuilds here.
void VTMapMarker::setTransformationController(TransformationController* controller) {
    if (controller == _controller) {
        return;
    }
    if (_controller) {
        disconnect(_controller, nullptr, this, nullptr);
    }
    _controller = controller;
    if (_controller) {
        connect(_controller, &TransformationController::changed, this,
                &VTMapMarker::triggerRebuild);
    }
    emit transformationControllerChanged();
    triggerRebuild();
}

// Replaces any width and height set before with the document's own, and projects the nodes again
// even when the size is the same, since the geographic frame may differ.
void VTMapMarker::setMapAttributes(const MapAttributes& attributes) {
    _attributes = attributes;
    _mapWidth = attributes.mapWidth;
    _mapHeight = attributes.mapHeight;
    emit mapSizeChanged();
    projectNodes();
}

void VTMapMarker::setMapWidth(double width) {
    if (width != _mapWidth) {
        _mapWidth = width;
        emit mapSizeChanged();
        projectNodes();
    }
}

void VTMapMarker::setMapHeight(double height) {
    if (height != _mapHeight) {
        _mapHeight = height;
        emit mapSizeChanged();
        projectNodes();
    }
}

void VTMapMarker::projectNodes() {
    // A node's place on the map at its natural size only changes with the nodes; the matrix is
    // applied per rebuild.
    _mapPixels.clear();
    // Entry i belongs to node i, and rebuild() indexes both lists together, so every change to
    // _nodes must be followed by this projection.
    _mapPixels.reserve(static_cast<size_t>(_nodes.size()));
    for (const auto& node : _nodes) {
        _mapPixels.push_back(_attributes.latLongToPixels(LatLong{node.latitude, node.longitude},
                                                         _mapWidth, _mapHeight));
    }
    triggerRebuild();
}

namespace {
// Uses only the x and y scale, shear and translation terms, so perspective is ignored. With a
// scale of 2 and a translation of (10, 5), the point (100, 50) goes to (210, 105).
QPointF transformed(const QMatrix4x4& matrix, QPointF p) {
    // (x, y, 0) through the matrix, in double precision.
    const float* m = matrix.constData(); // column-major
    return {double(m[0]) * p.x() + double(m[4]) * p.y() + double(m[12]),
            double(m[1]) * p.x() + double(m[5]) * p.y() + double(m[13])};
}
} // namespace

// Takes the same two steps as the nodes, projection and then matrix, so a point given here lines
// up with a marker at the same coordinates before its rounding to device pixels.
QPointF VTMapMarker::mapPosition(const LatLong& latLong) const {
    const QPointF onMap = _attributes.latLongToPixels(latLong, _mapWidth, _mapHeight);
    return _controller ? transformed(_controller->value(), onMap) : onMap;
}

void VTMapMarker::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemDevicePixelRatioHasChanged) {
        triggerRebuild();
    }
}

// Several calls before the next frame cost one rebuild, because only the flag is set here and
// updatePolish does the work.
void VTMapMarker::triggerRebuild() {
    _dirty = true;
    polish();
}

// Rebuilds at once when dirty, so callers see current markers without waiting for a frame;
// updatePolish then finds nothing left to do. The reference is to the member that the next rebuild
// overwrites.
const MapMarkers& VTMapMarker::markers() {
    if (_dirty) {
        rebuild();
    }
    return _markers;
}

int VTMapMarker::groupCount() {
    return static_cast<int>(markers().groups.size());
}

int VTMapMarker::pointCount() {
    return static_cast<int>(markers().points.size());
}

// Lists groups first, then single points. A group carries the ids of all its points; a single
// point has one id and the count "1".
QVariantList VTMapMarker::markerList() {
    QVariantList list;
    auto add = [&](bool group, double x, double y, const QString& label, const QString& count,
                   const QStringList& ids) {
        list.append(QVariantMap{{QStringLiteral("group"), group},
                                {QStringLiteral("x"), x},
                                {QStringLiteral("y"), y},
                                {QStringLiteral("label"), label},
                                {QStringLiteral("count"), count},
                                {QStringLiteral("ids"), ids}});
    };
    const MapMarkers& current = markers();
    for (const auto& group : current.groups) {
        QStringList ids;
        for (const auto& point : group.points) {
            ids.append(point.node.id);
        }
        add(true, group.x, group.y, group.label, group.count, ids);
    }
    for (const auto& point : current.points) {
        add(false, point.x, point.y, point.label, QStringLiteral("1"), {point.node.id});
    }
    return list;
}

// Returns true for the first marker hit, after passing the tap on to it, and false when the
// position is on no marker.
bool VTMapMarker::tapAt(QPointF position) {
    const MapMarkers& current = markers();
    // The left and top edges belong to the box, the right and bottom ones do not: for a box from
    // 10 to 30, x = 10 hits and x = 30 misses. Two boxes sharing an edge therefore do not both
    // claim it.
    auto inBox = [&](const MapPointDisplay& display) {
        const QRectF box = display.box();
        return position.x() >= box.left() && position.x() < box.right() &&
               position.y() >= box.top() && position.y() < box.bottom();
    };
    const PointTapAction onPoint = [this](const QString& id) {
        emit pointTap(id);
    };
    const GroupTapAction onGroup = [this](const QStringList& ids) {
        emit groupTap(ids);
    };
    // Topmost first: single points lie above groups, later markers above earlier ones.
    for (auto it = current.points.rbegin(); it != current.points.rend(); ++it) {
        const MapPointDisplay display(&*it, nullptr);
        if (inBox(display)) {
            display.tap(onPoint, onGroup);
            return true;
        }
    }
    for (auto it = current.groups.rbegin(); it != current.groups.rend(); ++it) {
        const MapPointDisplay display(nullptr, &*it);
        if (inBox(display)) {
            display.tap(onPoint, onGroup);
            return true;
        }
    }
    return false;
}

void VTMapMarker::updatePolish() {
    if (_dirty) {
        rebuild();
    }
}

void VTMapMarker::rebuild() {
    // Cleared before the work, so a markersChanged handler that reads the markers does not start a
    // second rebuild.
    _dirty = false;
    std::vector<MapPoint> points;
    points.reserve(static_cast<size_t>(_nodes.size()));
    // Without a controller the default matrix is the identity, which leaves the projected
    // positions unchanged.
    const QMatrix4x4 matrix = _controller ? _controller->value() : QMatrix4x4();
    for (qsizetype i = 0; i < _nodes.size(); ++i) {
        const QPointF screen = transformed(matrix, _mapPixels[static_cast<size_t>(i)]);
        points.push_back(MapPoint{_nodes[i], screen.x(), screen.y(), _nodes[i].label});
    }
    const size_t oldGroups = _markers.groups.size();
    const size_t oldPoints = _markers.points.size();
    _markers = MapMarkers::group(points);

    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    if (ratio != _imageRatio) {
        _images.clear();
        _imageRatio = ratio;
    }
    _sprites.clear();
    // Circles first, then every label over them, so no neighbouring bubble hides a label.
    auto addParts = [&](const MapPointDisplay& display, bool labels) {
        for (const auto& part : display.parts()) {
            if ((part.kind == MarkerPart::Kind::label) != labels) {
                continue;
            }
            // Parts with equal keys share one picture, so a key must stand for everything that
            // shapes the picture except pixel ratio and appearance; changes of those two empty the
            // cache.
            auto image = _images.find(part.key);
            if (image == _images.end()) {
                image = _images.insert(part.key, part.circle ? part.circle->render(ratio)
                                                             : part.label->render(ratio));
            }
            // On whole device pixels, so the pictures stay crisp.
            const QSizeF size(image->width() / ratio, image->height() / ratio);
            // At a ratio of 1.5, x = 10.3 is 15.45 device pixels, rounds to 15 and becomes 10.0.
            // The size comes from the picture itself, so 36 pixels take 24 units and are not
            // rescaled.
            const QPointF at(std::round(part.rect.x() * ratio) / ratio,
                             std::round(part.rect.y() * ratio) / ratio);
            _sprites.push_back(Sprite{part.key, QRectF(at, size)});
        }
    };
    for (const bool labels : {false, true}) {
        // Groups before points within each pass: tapAt searches in the reverse of this order, so
        // both must change together.
        for (const auto& group : _markers.groups) {
            addParts(MapPointDisplay(nullptr, &group), labels);
        }
        for (const auto& point : _markers.points) {
            addParts(MapPointDisplay(&point, nullptr), labels);
        }
    }
    // Pictures the current sprites name must stay, because updatePaintNode looks them up by key.
    // The cache can therefore remain above the limit while that many are in use.
    if (_images.size() > kCacheLimit) {
        std::set<QString> used;
        for (const auto& sprite : _sprites) {
            used.insert(sprite.key);
        }
        for (auto it = _images.begin(); it != _images.end();) {
            it = used.contains(it.key()) ? std::next(it) : _images.erase(it);
        }
    }
    update();
    // Signals only a change in the number of groups or points; markers that merely move, as on a
    // pan, do not signal.
    if (oldGroups != _markers.groups.size() || oldPoints != _markers.points.size()) {
        emit markersChanged();
    }
}

// Qt calls this with the GUI thread blocked, so _sprites and _images can be read here without a
// lock.
QSGNode* VTMapMarker::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    QQuickWindow* win = window();
    if (!win) {
        return oldNode;
    }
    if (win->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        // The cast relies on the window keeping its graphics back end while the node lives, since
        // each back end gets its own node type.
        auto* node = static_cast<SoftwareMarkerNode*>(oldNode);
        if (!node) {
            node = new SoftwareMarkerNode(win);
        }
        node->sprites.clear();
        node->sprites.reserve(_sprites.size());
        for (const auto& sprite : _sprites) {
            // QImage shares its pixels, so this copies a handle and not the picture.
            node->sprites.push_back({sprite.rect, _images.value(sprite.key)});
        }
        node->bounds = boundingRect();
        node->markDirty(QSGNode::DirtyMaterial);
        return node;
    }
    auto* root = static_cast<MarkerRootNode*>(oldNode);
    if (!root) {
        root = new MarkerRootNode;
    }
    // As many image nodes as sprites, reused from frame to frame.
    int count = root->childCount();
    const int wanted = static_cast<int>(_sprites.size());
    // Child i shows sprite i, so surplus nodes go from the end. Trimming before the textures are
    // replaced also means that the loop below reaches each remaining node and gives it a live
    // texture.
    while (count > wanted) {
        QSGNode* last = root->lastChild();
        root->removeChildNode(last);
        delete last;
        --count;
    }
    // Pictures drawn for another pixel ratio or appearance are made again, keys and all.
    const bool newRatio = root->ratio != _imageRatio || root->generation != _imageGeneration;
    if (newRatio) {
        qDeleteAll(root->textures);
        root->textures.clear();
        root->ratio = _imageRatio;
        root->generation = _imageGeneration;
    }
    QSGNode* child = root->firstChild();
    bool measured = false;
    for (const auto& sprite : _sprites) {
        // Looking up a new key inserts a null entry, and the reference lets the created texture be
        // stored straight into the hash.
        QSGTexture*& texture = root->textures[sprite.key];
        if (!texture) {
            texture = win->createTextureFromImage(_images.value(sprite.key),
                                                  QQuickWindow::TextureHasAlphaChannel);
        }
        auto* node = static_cast<QSGImageNode*>(child);
        // Existing children are used up first: with 3 nodes and 5 sprites, the first three are
        // reused, then `child` is null and the last two are created.
        const bool fresh = !node;
        if (fresh) {
            // A node joins the tree only once it has a texture (the software renderer needs it).
            node = win->createImageNode();
            node->setFiltering(QSGTexture::Linear);
            // Several nodes can show the same texture, so a node must not delete it; the root
            // does.
            node->setOwnsTexture(false);
        }
        // After the textures were replaced, a new one may lie at a deleted one's address, so
        // comparing pointers is not enough and every node is set again.
        if (newRatio || node->texture() != texture) {
            node->setTexture(texture);
            node->setSourceRect(QRectF(QPointF(0, 0), texture->textureSize()));
        }
        if (!measured && sprite.rect.width() > 0) {
            // Texture pixels per item unit, taken from the first sprite with a width: 36 pixels
            // shown 24 units wide give 1.5.
            _textureRatio = texture->textureSize().width() / sprite.rect.width();
            measured = true;
        }
        // Skipping an equal rectangle avoids marking the node's geometry as changed when nothing
        // moved.
        if (fresh || node->rect() != sprite.rect) {
            node->setRect(sprite.rect);
        }
        if (fresh) {
            root->appendChildNode(node);
        } else {
            child = child->nextSibling();
        }
    }
    // Runs after the loop, when no node points at the texture of an unused key any more.
    if (root->textures.size() > kCacheLimit) {
        std::set<QString> used;
        for (const auto& sprite : _sprites) {
            used.insert(sprite.key);
        }
        for (auto it = root->textures.begin(); it != root->textures.end();) {
            if (used.contains(it.key())) {
                ++it;
            } else {
                delete it.value();
                it = root->textures.erase(it);
            }
        }
    }
    return root;
}

// No window has a pixel ratio of 0, so the next rebuild sees a changed ratio, drops the cached
// pictures and draws them again.
void VTMapMarker::releaseResources() {
    // The scene graph deletes the node (and with it the textures).
    _imageRatio = 0.0;
}

} // namespace veltrane
