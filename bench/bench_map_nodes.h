#pragma once

// Node sets for the map benchmarks: most nodes in clumps around real hosting regions (as a
// network's nodes are), the rest spread over the inhabited latitudes. Seeded, so runs compare.

#include "veltrane_app/components/map/map_markers.h"

#include <QList>
#include <QRandomGenerator>

namespace veltrane::bench {

inline QList<MapNode> nodes(int count, quint32 seed = 7) {
    struct Region {
        double latitude, longitude, spread;
    };
    static const Region regions[] = {
        {50.1, 8.7, 3},    {52.4, 4.9, 2},   {51.5, -0.1, 2},   {48.9, 2.4, 2},   {40.7, -74.0, 4},
        {37.4, -122.0, 3}, {39.0, -77.5, 3}, {35.7, 139.7, 2},  {1.35, 103.8, 1}, {22.3, 114.2, 1},
        {-33.9, 151.2, 2}, {55.8, 37.6, 3},  {-23.5, -46.6, 3}, {19.1, 72.9, 3},  {60.2, 24.9, 2},
    };
    QRandomGenerator random(seed);
    QList<MapNode> list;
    list.reserve(count);
    const char* labels[] = {"", "", "", "", "", "", "Pu1", "Pu2", "Slave", "Master", "Holonode"};
    for (int i = 0; i < count; ++i) {
        MapNode node;
        if (random.bounded(10) < 7) {
            const Region& r = regions[random.bounded(static_cast<int>(std::size(regions)))];
            node.latitude = r.latitude + (random.generateDouble() - 0.5) * r.spread;
            node.longitude = r.longitude + (random.generateDouble() - 0.5) * r.spread * 1.5;
        } else {
            node.latitude = -45 + random.generateDouble() * 110;
            node.longitude = -160 + random.generateDouble() * 340;
        }
        // Labels are rare: only the five route roles carry one.
        node.label = i < 5 ? QLatin1String(labels[6 + i]) : QString();
        node.id = QString::number(i);
        list.append(node);
    }
    return list;
}

} // namespace veltrane::bench
