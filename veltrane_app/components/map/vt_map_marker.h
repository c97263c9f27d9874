#pragma once

#include "veltrane_app/components/map/interactive_viewer.h"
#include "veltrane_app/components/map/map_markers.h"
#include "veltrane_app/components/map/simple_map.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace veltrane {

// The marker layer over the map: one dot per node, with its label, placed where the viewer's
// matrix shows the node's place; nodes closer than 17 pixels on the screen merge into group
// markers. Every change of the matrix schedules one rebuild before the next frame, so markers
// move with the map during a pan or zoom and split or merge as the zoom changes. Taps are fed in
// by a tap handler on the layer (see VTMap.qml), which lets them pass on to the map.
class VTMapMarker : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // A list of MapNode values, or of objects {latitude, longitude, label, id} (a JS array).
    Q_PROPERTY(QVariant nodes READ nodes WRITE setNodes NOTIFY nodesChanged)
    Q_PROPERTY(
        veltrane::TransformationController* transformationController READ transformationController
            WRITE setTransformationController NOTIFY transformationControllerChanged)
    Q_PROPERTY(double mapWidth READ mapWidth WRITE setMapWidth NOTIFY mapSizeChanged)
    Q_PROPERTY(double mapHeight READ mapHeight WRITE setMapHeight NOTIFY mapSizeChanged)
    Q_PROPERTY(int groupCount READ groupCount NOTIFY markersChanged)
    Q_PROPERTY(int pointCount READ pointCount NOTIFY markersChanged)
public:
    explicit VTMapMarker(QQuickItem* parent = nullptr);
    ~VTMapMarker() override;

    QVariant nodes() const { return _nodesValue; }
    void setNodes(const QVariant& nodes);
    void setNodeList(QList<MapNode> nodes);
    const QList<MapNode>& nodeList() const { return _nodes; }

    TransformationController* transformationController() const { return _controller; }
    void setTransformationController(TransformationController* controller);

    // The frame used to place nodes (the embedded world map's by default).
    void setMapAttributes(const MapAttributes& attributes);
    const MapAttributes& mapAttributes() const { return _attributes; }
    double mapWidth() const { return _mapWidth; }
    void setMapWidth(double width);
    double mapHeight() const { return _mapHeight; }
    void setMapHeight(double height);

    // The screen position of a geographic point under the current matrix.
    QPointF mapPosition(const LatLong& latLong) const;
    Q_INVOKABLE QPointF mapPosition(double latitude, double longitude) const {
        return mapPosition(LatLong{latitude, longitude});
    }

    // Recomputes positions and groups before the next frame.
    Q_INVOKABLE void triggerRebuild();
    // The current markers (rebuilt first if a rebuild is pending).
    const MapMarkers& markers();
    int groupCount();
    int pointCount();
    // The markers as plain values: {group, x, y, label, count, ids}, in stacking order.
    Q_INVOKABLE QVariantList markerList();

    // A tap at `position` (layer coordinates): the topmost marker whose box holds it reports its
    // node or group. Returns whether a marker took it.
    Q_INVOKABLE bool tapAt(QPointF position);
    // Device pixels per logical pixel of the current marker pictures (0 before the first).
    double imageRatio() const { return _imageRatio; }
    // ...and of the textures on screen, as drawn (hardware renderers only; 0 before the first
    // frame).
    double textureRatio() const { return _textureRatio; }

signals:
    void pointTap(const QString& id);
    void groupTap(const QStringList& ids);
    void nodesChanged();
    void transformationControllerChanged();
    void mapSizeChanged();
    void markersChanged();

protected:
    void updatePolish() override;
    // A window moved to a screen of another pixel density draws its pictures anew.
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void releaseResources() override;

private:
    struct Sprite {
        QString key;
        QRectF rect;
    };

    void rebuild();
    void projectNodes();

    QVariant _nodesValue;
    QList<MapNode> _nodes;
    std::vector<QPointF> _mapPixels; // each node's place on the map at its natural size
    QPointer<TransformationController> _controller;
    MapAttributes _attributes;
    double _mapWidth = 0.0;
    double _mapHeight = 0.0;

    bool _dirty = true;
    MapMarkers _markers;
    std::vector<Sprite> _sprites;
    // Pictures of marker parts by key, at _imageRatio; the scene graph makes textures of them.
    QHash<QString, QImage> _images;
    double _imageRatio = 0.0;
    int _imageGeneration = 0;   // counts changes of appearance
    double _textureRatio = 0.0; // written while the scene graph synchronises
};

} // namespace veltrane
