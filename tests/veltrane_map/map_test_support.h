/*
 * Loads a small QML scene from a string, then looks up the map's inner parts by object name so
 * that tests can reach them directly. Call open() first and go on only if it returned true: until
 * then the part pointers may be null, and setNodes() uses one without checking it.
 */
#pragma once

// Small helpers shared by the map suites: a window holding a VTMap, and node lists.

#include "veltrane_app/components/map/interactive_viewer.h"
#include "veltrane_app/components/map/map_markers.h"
#include "veltrane_app/components/map/vt_map_marker.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

namespace veltrane::test {

inline MapNode node(double latitude, double longitude, const QString& label, const QString& id) {
    MapNode n;
    n.latitude = latitude;
    n.longitude = longitude;
    n.label = label;
    n.id = id;
    return n;
}

// A window of `width` x `height` with a VTMap filling it, shown offscreen.
struct MapWindow {
    // Declared before the window so that it is destroyed after it; the QML objects must not
    // outlive their engine.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    // These pointers own nothing. They point into the window's object tree and die with it.
    QQuickItem* map = nullptr;
    VTMapMarker* markers = nullptr;
    InteractiveViewer* viewer = nullptr;
    TransformationController* controller = nullptr;
    QQuickItem* area = nullptr;

    bool open(int width = 600, int height = 720) {
        // Lets "import Veltrane.Map" resolve from the compiled-in resources.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick\nimport Veltrane.Map\n"
                                         "Window { width: %1; height: %2; visible: true\n"
                                         "  VTMap { anchors.fill: parent } }\n")
                              .arg(width)
                              .arg(height)
                              .toUtf8(),
                          QUrl());
        // create() hands ownership to the caller. The cast gives null both when creation failed
        // and when the root is not a window.
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) {
            qWarning() << component.errorString();
            return false;
        }
        map = window->findChild<QQuickItem*>(QStringLiteral("vtMap"));
        markers = window->findChild<VTMapMarker*>(QStringLiteral("vtMapMarkers"));
        viewer = window->findChild<InteractiveViewer*>(QStringLiteral("vtMapViewer"));
        area = window->findChild<QQuickItem*>(QStringLiteral("simpleMapArea"));
        // Reached through the viewer, so a missing viewer leaves this null too.
        controller = viewer ? viewer->transformationController() : nullptr;
        if (!(map && markers && viewer && area && controller)) {
            qWarning() << "VTMap parts missing:" << map << markers << viewer << area << controller;
        }
        // The wait for exposure runs only once all five parts are found.
        return map && markers && viewer && area && controller &&
               QTest::qWaitForWindowExposed(window.get());
    }

    void setNodes(const QList<MapNode>& nodes) {
        map->setProperty("nodes", QVariant::fromValue(nodes));
    }
};

} // namespace veltrane::test
