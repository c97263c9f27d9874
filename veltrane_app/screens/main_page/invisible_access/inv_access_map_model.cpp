#include "veltrane_app/screens/main_page/invisible_access/inv_access_map_model.h"

#include "veltrane_app/providers/global_provider.h"
#include "veltrane_log/logger.h"

namespace veltrane {

InvAccessMapModel::InvAccessMapModel(QObject* parent)
    : QObject(parent) {
    connect(&InvisibleAccessProvider::instance(), &InvisibleAccessProvider::changed, this,
            &InvAccessMapModel::changed);
    // The labels follow the route's nodes as soon as the route table changes.
    connect(&GlobalProvider::instance(), &GlobalProvider::changed, this,
            &InvAccessMapModel::changed);
}

QList<MapNode> InvAccessMapModel::buildNodes(const InvisibleAccessProvider& access) {
    QList<MapNode> nodes;
    nodes.reserve(access.allNodes().size());
    for (const VeltraneNode& node : access.allNodes()) {
        MapNode marker;
        marker.latitude = node.lat;
        marker.longitude = node.lng;
        if (const auto role = access.getNodeRole(node)) {
            marker.label = nodeRoleLabel(*role);
        }
        marker.id = node.id;
        nodes << marker;
    }
    return nodes;
}

void InvAccessMapModel::pointTapped(const QString& id) const {
    logger().debug(id);
}

void InvAccessMapModel::groupTapped(const QStringList& ids) const {
    logger().debug(QLatin1Char('[') + ids.join(QStringLiteral(", ")) + QLatin1Char(']'));
}

} // namespace veltrane
