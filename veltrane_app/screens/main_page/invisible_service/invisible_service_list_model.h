#pragma once

#include "veltrane_app/screens/main_page/invisible_service/service_card.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace veltrane {

// The cards of the Invisible Services screen, one per service in the order the service sent
// them. Follows the service list, the route table (every route status event) and the language.
//
// While the list keeps the same services, a change updates the rows in place, so the cards (and
// the keyboard focus on their buttons) stay; a different list resets the model.
class InvisibleServiceListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        ServiceIdRole = Qt::UserRole + 1,
        OrganizationRole,
        NicknameRole,
        LocalUriRole,
        StatusNameRole,
        ActiveRole,
        BusyRole,
        OnlineRole,
        IndicatorStateRole,
        StatusWordRole,
        TunnelLabelRole,
        TunnelPrimaryRole,
        TunnelEnabledRole,
        OpenEnabledRole,
        OpenPrimaryRole,
        TunnelUnavailableReasonRole,
        OpenUnavailableReasonRole,
    };
    Q_ENUM(Role)

    explicit InvisibleServiceListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(_cards.size()); }
    const QList<ServiceCard>& cards() const { return _cards; }
    // The card of a service, or null.
    const ServiceCard* card(const QString& serviceId) const;

    // Reads the providers again (also called on their changes).
    void refresh();

signals:
    void countChanged();

private:
    QList<ServiceCard> _cards;
};

} // namespace veltrane
