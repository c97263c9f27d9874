#pragma once

#include "veltrane_app/components/map/map_markers.h"
#include "veltrane_app/providers/invisible_access_provider.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace veltrane {

// What the Access map shows: every known node as a dot, labelled with the role it has in the
// route being composed or in the route that runs ("Pu1" ... "Holonode", the same in every
// language). Taps are only written to the log.
//
//   InvAccessMapModel { id: model }
//   VTMap { nodes: model.nodes; onPointTap: id => model.pointTapped(id)
//           onGroupTap: ids => model.groupTapped(ids)
//           accessibleDescription: model.description }
//
// The map is one picture to assistive technology; `description` puts what it shows into words,
// so a screen-reader user learns where the route's positions are.
class InvAccessMapModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<veltrane::MapNode> nodes READ nodes NOTIFY changed)
    // "Network nodes: 12. Pu1: FR, Pu2: DE, Holonode: IT", in the current language.
    Q_PROPERTY(QString description READ description NOTIFY changed)

public:
    explicit InvAccessMapModel(QObject* parent = nullptr);
    // The map goes with its model: its memory is given back (MemoryRelease).
    ~InvAccessMapModel() override;

    // One marker per node of allNodes, in its order.
    static QList<MapNode> buildNodes(const InvisibleAccessProvider& access);
    // The number of nodes, then each labelled position in route order with its node's country.
    static QString describe(const InvisibleAccessProvider& access);

    QList<MapNode> nodes() const { return buildNodes(InvisibleAccessProvider::instance()); }
    QString description() const { return describe(InvisibleAccessProvider::instance()); }

    Q_INVOKABLE void pointTapped(const QString& id) const;
    Q_INVOKABLE void groupTapped(const QStringList& ids) const;

signals:
    void changed();
};

} // namespace veltrane
