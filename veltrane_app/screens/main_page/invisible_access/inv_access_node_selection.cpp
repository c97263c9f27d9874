/*
 * Translates between dialog positions and the route constraint held by the access provider. Each
 * position is checked through roleAt, then the choice becomes a new VeltraneNodeConstraint passed
 * to setNodeConstraint. The object keeps no state of its own: labels and options are computed from
 * the provider on each call, and its changed signal is relayed so that QML reads them again.
 * Options and choices index the same pools, so their order must stay the same on both sides.
 */
#include "veltrane_app/screens/main_page/invisible_access/inv_access_node_selection.h"

#include "veltrane_app/providers/global_provider.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"

namespace veltrane {

namespace {
InvisibleAccessProvider& provider() {
    return InvisibleAccessProvider::instance();
}

QString translated(const char* key, const QVariantMap& values = {}) {
    return LocaleSettings::instance().translate(key, values);
}

QString nodeText(const VeltraneNode& node) {
    return node.address + QStringLiteral(" (") + node.country + QLatin1Char(')');
}

// Wraps roleAt with an error log. Callers turn an empty result into an empty string, an empty list
// or no action.
std::optional<NodeRole> checkedRole(int position) {
    const auto role = InvAccessNodeSelection::roleAt(position);
    if (!role) {
        logger().error(QStringLiteral("No route position %1").arg(position));
    }
    return role;
}
} // namespace

// The labels depend on the constraint and on the running route, and their words on the language,
// so all three sources raise the same signal.
InvAccessNodeSelection::InvAccessNodeSelection(QObject* parent)
    : QObject(parent) {
    connect(&provider(), &InvisibleAccessProvider::changed, this, &InvAccessNodeSelection::changed);
    connect(&GlobalProvider::instance(), &GlobalProvider::changed, this,
            &InvAccessNodeSelection::changed);
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this,
            &InvAccessNodeSelection::changed);
}

// Valid indexes run from 0 to kNodeRoles.size() - 1; with the order pu1, pu2, slave, master, holo,
// index 2 gives slave.
std::optional<NodeRole> InvAccessNodeSelection::roleAt(int index) {
    if (index < 0 || index >= static_cast<int>(kNodeRoles.size())) {
        return std::nullopt;
    }
    return kNodeRoles[static_cast<std::size_t>(index)];
}

QString InvAccessNodeSelection::getNodeDisplayConstraint(NodeRole role,
                                                         const InvisibleAccessProvider& access) {
    // Dereferenced below only when the role has a node in use; otherwise the suffix is empty and
    // the label stands alone.
    const auto connected = access.getConnectedNodeIP(role);
    // " (current: ...)" only while the route uses a node there.
    const QString current = connected ? QLatin1Char(' ') + translated("invisible_access.current_info",
                                                                      {{QStringLiteral("info"), *connected}})
                                      : QString();
    const VeltraneNodeConstraint& chosen = constraintField(access.routeConstraint(), role);
    if (!chosen.ip && !chosen.country) {
        return translated("invisible_access.advanced.automatic") + current;
    }
    if (chosen.country) {
        return *chosen.country + current;
    }
    // A pinned node names itself; the route can only be using that very node.
    return nodeText(access.getNodeByIP(*chosen.ip));
}

// Built in kNodeRoles order, so label i belongs to the position i that the other methods take.
QStringList InvAccessNodeSelection::buttonLabels() const {
    QStringList labels;
    for (NodeRole role : kNodeRoles) {
        labels << getNodeDisplayConstraint(role, provider());
    }
    return labels;
}

bool InvAccessNodeSelection::buttonsEnabled() const {
    return provider().status() == UserRouteStatus::ROUTE_INACTIVE;
}

// The order is a contract with chooseMode, whose cases 0, 1 and 2 stand for these entries; reorder
// both together.
QStringList InvAccessNodeSelection::modeOptions() const {
    return {translated("invisible_access.advanced.automatic"),
            translated("invisible_access.advanced.by_country"),
            translated("invisible_access.advanced.by_node_ip")};
}

QString InvAccessNodeSelection::dialogTitle(int position) const {
    const auto role = checkedRole(position);
    if (!role) {
        return {};
    }
    switch (*role) {
    case NodeRole::pu1:
        return translated("invisible_access.advanced.select_pu1_node");
    case NodeRole::pu2:
        return translated("invisible_access.advanced.select_pu2_node");
    case NodeRole::slave:
        return translated("invisible_access.advanced.select_slave_node");
    case NodeRole::master:
        return translated("invisible_access.advanced.select_master_node");
    // Leaves the switch for the shared return below, which also gives the function a result on
    // every path.
    case NodeRole::holo:
        break;
    }
    return translated("invisible_access.advanced.select_holonode");
}

QString InvAccessNodeSelection::chooseMode(int position, int mode) {
    const auto role = checkedRole(position);
    if (!role) {
        return {};
    }
    switch (mode) {
    case 0:
        // A constraint with neither ip nor country is what getNodeDisplayConstraint shows as
        // automatic, so this clears the position's earlier choice.
        provider().setNodeConstraint(*role, VeltraneNodeConstraint{});
        return {};
    case 1:
        return QStringLiteral("country");
    case 2:
        return QStringLiteral("ip");
    default:
        logger().error(QStringLiteral("No selection mode %1").arg(mode));
        // An unknown mode gives the same empty string as automatic, so the caller opens no second
        // dialog, but the constraint stays as it was.
        return {};
    }
}

QStringList InvAccessNodeSelection::countryOptions(int position) const {
    const auto role = checkedRole(position);
    return role ? provider().getCountryPool(*role) : QStringList();
}

// The index refers to the list from countryOptions, which reads the same pool for this role.
void InvAccessNodeSelection::chooseCountry(int position, int index) {
    const auto role = checkedRole(position);
    if (!role) {
        return;
    }
    const QStringList& countries = provider().getCountryPool(*role);
    if (index < 0 || index >= countries.size()) {
        logger().error(QStringLiteral("No country at entry %1").arg(index));
        return;
    }
    // Starts from an empty constraint, so only the country is set and an earlier pinned address is
    // not carried over.
    VeltraneNodeConstraint constraint;
    constraint.country = countries.at(index);
    provider().setNodeConstraint(*role, constraint);
}

QStringList InvAccessNodeSelection::nodeOptions(int position) const {
    const auto role = checkedRole(position);
    QStringList options;
    if (role) {
        for (const VeltraneNode& node : provider().getNodePool(*role)) {
            options << nodeText(node);
        }
    }
    return options;
}

// Mirrors chooseCountry with the node pool: entry i of nodeOptions is nodes.at(i).
void InvAccessNodeSelection::chooseNode(int position, int index) {
    const auto role = checkedRole(position);
    if (!role) {
        return;
    }
    const VeltraneNodeList& nodes = provider().getNodePool(*role);
    if (index < 0 || index >= nodes.size()) {
        logger().error(QStringLiteral("No node at entry %1").arg(index));
        return;
    }
    VeltraneNodeConstraint constraint;
    // Only the address is stored; getNodeDisplayConstraint looks the node up again by it to show
    // its country.
    constraint.ip = nodes.at(index).address;
    provider().setNodeConstraint(*role, constraint);
}

} // namespace veltrane
