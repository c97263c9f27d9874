#pragma once

#include "veltrane_models/base_model.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

namespace veltrane {

// The node type asked for in the node-list request.
enum class VeltraneNodeCompat { holonode, master, pu };

template <> struct EnumNames<VeltraneNodeCompat> {
    static constexpr const char* typeName = "VeltraneNodeCompat";
    static constexpr std::array<std::string_view, 3> names{"holonode", "master", "pu"};
};

// A node of the network. Two nodes are the same node when their addresses are equal, whatever
// their ids: the route positions refer to nodes by address.
class VeltraneNode {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString address MEMBER address CONSTANT)
    Q_PROPERTY(bool masterCompatible MEMBER masterCompatible CONSTANT)
    Q_PROPERTY(bool active MEMBER active CONSTANT)
    Q_PROPERTY(QString country MEMBER country CONSTANT)
    Q_PROPERTY(double lat MEMBER lat CONSTANT)
    Q_PROPERTY(double lng MEMBER lng CONSTANT)

public:
    QString id;
    QString address;
    bool masterCompatible = false;
    bool active = false;
    QString country = QStringLiteral("unknown");
    double lat = 0;
    double lng = 0;
    // The node's object as received, as its compact JSON text, shared by every copy of the
    // node: node lists are copied and merged (the three pools, the map's points), and the text
    // takes about a quarter of the memory of the parsed object. Never null.
    std::shared_ptr<const std::string> rawData = emptyObject();

    // Throws RecordReadError when a key breaks its rule.
    static VeltraneNode fromJson(const Json& json);
    static VeltraneNode emptyNode() { return {}; }

    // The node's object exactly as it was received.
    Json toJson() const;
    // {id: …, address: …, master: …, active: …, country: …}
    QString toString() const;

    // The empty object of a node made without one.
    static const std::shared_ptr<const std::string>& emptyObject();

    friend bool operator==(const VeltraneNode& a, const VeltraneNode& b) {
        return a.address == b.address;
    }
};

inline size_t qHash(const VeltraneNode& node, size_t seed = 0) noexcept {
    return qHash(node.address, seed);
}

// Node lists are QLists: copies share one buffer (implicit sharing), so handing the three lists
// of a fetch to a VeltraneNodePool, or a pool to a screen, copies no node.
using VeltraneNodeList = QList<VeltraneNode>;

// The three node lists of one fetch.
class VeltraneNodePool {
public:
    VeltraneNodeList puNodes;
    VeltraneNodeList masterNodes;
    VeltraneNodeList holoNodes;

    // `lists` holds the answers of the pu, master and holonode list requests, in that order.
    // Throws std::invalid_argument unless there are exactly three.
    static VeltraneNodePool getPoolFromRPC(const QList<VeltraneNodeList>& lists);
};

} // namespace veltrane

template <> struct std::hash<veltrane::VeltraneNode> {
    size_t operator()(const veltrane::VeltraneNode& node) const noexcept { return qHash(node); }
};
