// Frame time of the whole map (176 countries, 1000 nodes) during a scripted pan and zoom in an
// offscreen window: each iteration moves the view one step and renders the frame (polish, sync,
// render), the same work a shown window does per frame.
//
// The scene graph back end is the environment's: QT_QUICK_BACKEND=software for the software
// renderer, or a GPU back end (for example under Xvfb with QT_QPA_PLATFORM=xcb).

#include "bench_map_nodes.h"
#include "veltrane_app/components/map/interactive_viewer.h"
#include "veltrane_app/components/map/vt_map_marker.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

Q_IMPORT_QML_PLUGIN(Veltrane_MapPlugin)

using namespace veltrane;

namespace {

struct Scene {
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    InteractiveViewer* viewer = nullptr;
    VTMapMarker* markers = nullptr;

    Scene(int nodeCount, bool showCountries) {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Veltrane.Map\n"
                          "Window { width: 600; height: 720; visible: true\n"
                          "  VTMap { anchors.fill: parent } }\n",
                          QUrl());
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) {
            qFatal("%s", qPrintable(component.errorString()));
        }
        viewer = window->findChild<InteractiveViewer*>(QStringLiteral("vtMapViewer"));
        markers = window->findChild<VTMapMarker*>(QStringLiteral("vtMapMarkers"));
        markers->setNodeList(bench::nodes(nodeCount));
        // Let the map be built and drawn once before measuring.
        auto* area = window->findChild<QQuickItem*>(QStringLiteral("simpleMapArea"));
        while (!area->property("ready").toBool()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        if (!showCountries) {
            window->findChild<QQuickItem*>(QStringLiteral("vtMapSimpleMap"))->setVisible(false);
        }
        window->grabWindow();
    }

    // Step `frame` of the script: zoom in over Europe for 60 frames, pan, zoom out.
    void step(int frame) {
        const int phase = frame % 180;
        if (phase < 60) {
            viewer->zoomAround(QPointF(300, 360), 1.03);
        } else if (phase < 120) {
            viewer->panBy(QPointF(phase < 90 ? -6 : 6, phase % 2 ? 3 : -3));
        } else {
            viewer->zoomAround(QPointF(300, 360), 1 / 1.03);
        }
    }
};

void BM_PanZoomFrame(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)), state.range(1) != 0);
    int frame = 0;
    for (auto _ : state) {
        scene.step(frame++);
        // Renders the frame: polish (marker rebuild), sync, render.
        const QImage image = scene.window->grabWindow();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["markers"] = double(scene.markers->groupCount() + scene.markers->pointCount());
}

// Arguments: nodes, countries shown. The full map with 1000 nodes; then, for the breakdown, the
// countries alone and the markers alone.
BENCHMARK(BM_PanZoomFrame)
    ->Args({1000, 1})
    ->Args({0, 1})
    ->Args({1000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(360);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
