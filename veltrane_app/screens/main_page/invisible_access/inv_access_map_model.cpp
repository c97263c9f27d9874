/*
 * Turns the provider's node list into map markers and into a sentence that says the same in words.
 * Nothing is cached: nodes and description are rebuilt from the provider at each read, and a
 * single changed signal, relayed from three sources, tells QML to read both again. Roles come from
 * getNodeRole in both, so picture and text agree.
 */
#include "veltrane_app/screens/main_page/invisible_access/inv_access_map_model.h"

#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/utils/memory_release.h"
#include "veltrane_i18n/country_names.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"

namespace veltrane {

InvAccessMapModel::InvAccessMapModel(QObject* parent)
    : QObject(parent) {
    connect(&InvisibleAccessProvider::instance(), &InvisibleAccessProvider::changed, this,
            &InvAccessMapModel::changed);
    // The labels follow the route's nodes as soon as the route table changes.
    connect(&GlobalProvider::instance(), &GlobalProvider::changed, this,
            &InvAccessMapModel::changed);
    // The description is in the current language.
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this,
            &InvAccessMapModel::changed);
}

// Only asks for the release; the markers themselves are values held by the callers of nodes().
InvAccessMapModel::~InvAccessMapModel() {
    MemoryRelease::instance().request();
}

QList<MapNode> InvAccessMapModel::buildNodes(const InvisibleAccessProvider& access) {
    QList<MapNode> nodes;
    nodes.reserve(access.allNodes().size());
    for (const VeltraneNode& node : access.allNodes()) {
        MapNode marker;
        marker.latitude = node.lat;
        marker.longitude = node.lng;
        // A node without a role in the route keeps the marker's default label.
        if (const auto role = access.getNodeRole(node)) {
            marker.label = nodeRoleLabel(*role);
        }
        marker.id = node.id;
        nodes << marker;
    }
    return nodes;
}

// Roles form the outer loop, so positions come in route order whatever the order of the node list.
// With 12 nodes, the first role held in Iceland and the last in Italy, the text reads "Network
// nodes: 12. Pu1: Iceland, Holonode: Italy".
QString InvAccessMapModel::describe(const InvisibleAccessProvider& access) {
    const auto& nodes = access.allNodes();
    QString text = LocaleSettings::instance().translate(
        "invisible_access.network_nodes_count",
        {{QStringLiteral("count"), static_cast<int>(nodes.size())}});
    QStringList positions;
    for (const NodeRole role : kNodeRoles) {
        for (const VeltraneNode& node : nodes) {
            const auto nodeRole = access.getNodeRole(node);
            if (nodeRole && *nodeRole == role) {
                // Read aloud: the country's name, not its code ("IS" would be the word "is").
                positions << nodeRoleLabel(role) + QStringLiteral(": ")
                                 + countryName(node.country, languageCode(LocaleSettings::instance().currentLocale()));
                // One node per role is named; a role that no node holds is left out.
                break;
            }
        }
    }
    // Without this test, a list with no roles would end in a stray ". " after the count.
    if (!positions.isEmpty()) {
        text += QStringLiteral(". ") + positions.join(QStringLiteral(", "));
    }
    return text;
}

void InvAccessMapModel::pointTapped(const QString& id) const {
    logger().debug(id);
}

void InvAccessMapModel::groupTapped(const QStringList& ids) const {
    logger().debug(QLatin1Char('[') + ids.join(QStringLiteral(", ")) + QLatin1Char(']'));
}

} // namespace veltrane
