/*
 * Turns a node object from a JSON reply into a VeltraneNode and back, and bundles three node lists
 * into a pool. fromJson fills the typed fields and also keeps the whole object as text in rawData.
 * toJson works from that text alone, so a field changed after reading does not show there, while
 * toString does show it.
 */
#include "veltrane_models/node_model.h"

#include <stdexcept>

namespace veltrane {

VeltraneNode VeltraneNode::fromJson(const Json& json) {
    const RecordReader r(QStringLiteral("VeltraneNode"), json);
    VeltraneNode node;
    node.id = r.text("_id");
    node.address = r.text("address");
    node.masterCompatible = r.boolean("masterCompatible");
    node.active = r.object("status").boolean("active");
    const RecordReader location = r.object("location");
    node.country = location.text("country");
    node.lat = location.real("lat");
    node.lng = location.real("lng");
    // Keys without a field of their own survive only in this text.
    node.rawData = std::make_shared<const std::string>(json.dump());
    return node;
}

const std::shared_ptr<const std::string>& VeltraneNode::emptyObject() {
    static const auto empty = std::make_shared<const std::string>("{}");
    return empty;
}

Json VeltraneNode::toJson() const {
    // The text is our own dump of a parsed object: it parses back to the same object.
    Json json = Json::parse(*rawData, nullptr, /*allow_exceptions=*/false);
    // Text that fails to parse yields a discarded value, which is no object, so the result is {}
    // rather than an exception.
    return json.is_object() ? json : Json::object();
}

QString VeltraneNode::toString() const {
    return fieldsTextForm({{"id", id},
                           {"address", address},
                           {"master", textForm(masterCompatible)},
                           {"active", textForm(active)},
                           {"country", country}});
}

VeltraneNodePool VeltraneNodePool::getPoolFromRPC(const QList<VeltraneNodeList>& lists) {
    // Only the count is checked; the order is up to the caller.
    if (lists.size() != 3)
        throw std::invalid_argument("VeltraneNodePool needs the pu, master and holonode lists");
    return VeltraneNodePool{lists[0], lists[1], lists[2]};
}

} // namespace veltrane
