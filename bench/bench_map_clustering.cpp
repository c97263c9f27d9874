// Per-frame cost of the marker layer: grouping alone (grid-based, and the plain quadratic scan
// for comparison) and the whole layer rebuild that runs on every pan or zoom step (positions
// through the matrix, grouping, marker parts).

#include "bench_map_nodes.h"
#include "veltrane_app/components/map/data/s_map_world.h"
#include "veltrane_app/components/map/interactive_viewer.h"
#include "veltrane_app/components/map/vt_map_marker.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cmath>

using namespace veltrane;

namespace {

std::vector<MapPoint> screenPoints(int count, double scale) {
    std::vector<MapPoint> points;
    for (const auto& node : bench::nodes(count)) {
        const QPointF p = SMapWorld::attributes().latLongToPixels(
            LatLong{node.latitude, node.longitude}, 1009.0, 651.0);
        points.push_back(MapPoint{node, p.x() * scale, p.y() * scale, node.label});
    }
    return points;
}

// The grouping as first written: every member of a cluster scans the whole list.
MapMarkers quadraticGrouping(const std::vector<MapPoint>& points) {
    MapMarkers result;
    std::vector<bool> visited(points.size(), false);
    for (size_t i = 0; i < points.size(); ++i) {
        if (visited[i]) {
            continue;
        }
        std::vector<size_t> cluster{i};
        visited[i] = true;
        for (size_t k = 0; k < cluster.size(); ++k) {
            const MapPoint& member = points[cluster[k]];
            for (size_t j = 0; j < points.size(); ++j) {
                if (j == cluster[k] || visited[j]) {
                    continue;
                }
                const double dx = member.x - points[j].x;
                const double dy = member.y - points[j].y;
                if (std::sqrt(dx * dx + dy * dy) <= 17) {
                    cluster.push_back(j);
                    visited[j] = true;
                }
            }
        }
        if (cluster.size() == 1) {
            result.points.push_back(points[i]);
        } else {
            std::vector<MapPoint> members;
            for (const size_t c : cluster) {
                members.push_back(points[c]);
            }
            result.groups.emplace_back(members);
        }
    }
    return result;
}

void BM_Grouping(benchmark::State& state) {
    const auto points = screenPoints(static_cast<int>(state.range(0)), double(state.range(1)));
    size_t markers = 0;
    for (auto _ : state) {
        const MapMarkers m = MapMarkers::group(points);
        markers = m.groups.size() + m.points.size();
        benchmark::DoNotOptimize(markers);
    }
    state.counters["markers"] = double(markers);
}

void BM_GroupingQuadratic(benchmark::State& state) {
    const auto points = screenPoints(static_cast<int>(state.range(0)), double(state.range(1)));
    for (auto _ : state) {
        const MapMarkers m = quadraticGrouping(points);
        benchmark::DoNotOptimize(m.groups.size());
    }
}

// One frame of the layer: the matrix moves a little (a pan step), the layer recomputes positions,
// groups and marker parts.
void BM_LayerRebuild(benchmark::State& state) {
    TransformationController controller;
    VTMapMarker layer;
    layer.setTransformationController(&controller);
    layer.setNodeList(bench::nodes(static_cast<int>(state.range(0))));
    const double scale = double(state.range(1));
    QMatrix4x4 base;
    base.scale(float(scale), float(scale));
    int frame = 0;
    layer.markers(); // marker pictures are made once, on first sight
    for (auto _ : state) {
        QMatrix4x4 m;
        m.translate(float(frame % 2), 0);
        controller.setValue(m * base);
        benchmark::DoNotOptimize(layer.markers().groups.size());
        ++frame;
    }
    state.counters["markers"] = double(layer.groupCount() + layer.pointCount());
}

} // namespace

// Zoom 1 shows the whole world (heavy grouping), 4 is the starting view, 20 a close-up.
BENCHMARK(BM_Grouping)->ArgsProduct({{100, 1000, 5000}, {1, 4, 20}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupingQuadratic)
    ->ArgsProduct({{100, 1000, 5000}, {1, 4}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerRebuild)->ArgsProduct({{100, 1000, 5000}, {1, 4}})->Unit(benchmark::kMicrosecond);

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
