/*
 * Joins the provider's service list with the route table into one card per service and offers the
 * cards to QML as rows. The constructor ties refresh to the three sources the cards are built
 * from, and refresh alone writes the stored cards. Row reads and lookups by id answer from those
 * stored cards, so they show the state of the last refresh, not the providers' state at the moment
 * of the call.
 */
#include "veltrane_app/screens/main_page/invisible_service/invisible_service_list_model.h"

#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/providers/invisible_service_provider.h"
#include "veltrane_i18n/locale_settings.h"

namespace veltrane {

InvisibleServiceListModel::InvisibleServiceListModel(QObject* parent)
    : QAbstractListModel(parent) {
    connect(&InvisibleServiceProvider::instance(), &InvisibleServiceProvider::changed, this,
            &InvisibleServiceListModel::refresh);
    connect(&GlobalProvider::instance(), &GlobalProvider::changed, this,
            &InvisibleServiceListModel::refresh);
    // The cards hold text that is already translated, so a new language means building them again.
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this,
            &InvisibleServiceListModel::refresh);
    // The signals report later changes only; this picks up what the providers already hold.
    refresh();
}

void InvisibleServiceListModel::refresh() {
    const auto routes = GlobalProvider::instance().getServiceRoutes();
    QList<ServiceCard> cards;
    for (const VeltraneTenantAccess& access :
         InvisibleServiceProvider::instance().tenantAccesses()) {
        // A service without a route gets nullopt, which ServiceCard::make treats as an inactive
        // tunnel. A route whose id matches no service produces no card.
        const auto it = routes.find(access.id);
        cards.append(ServiceCard::make(
            access, it == routes.end() ? std::nullopt : std::optional<VeltraneRoute>(it->second)));
    }

    // The same services means the same ids in the same order: A, B turning into B, A has equal
    // sizes but differs at row 0, so it resets the model. Comparing the sizes first also keeps
    // _cards[i] in range.
    bool sameServices = cards.size() == _cards.size();
    for (qsizetype i = 0; sameServices && i < cards.size(); ++i) {
        sameServices = cards[i].serviceId == _cards[i].serviceId;
    }
    if (!sameServices) {
        // Worked out before the move below, which leaves nothing in cards to compare with. A mere
        // reordering resets the rows without announcing a new count.
        const bool countChanges = cards.size() != _cards.size();
        beginResetModel();
        _cards = std::move(cards);
        endResetModel();
        if (countChanges) {
            emit countChanged();
        }
        return;
    }
    for (qsizetype i = 0; i < cards.size(); ++i) {
        // Row i is the same service in both lists here, so only rows whose card differs in some
        // field are announced. Without a role list, dataChanged tells views to read every role of
        // the row again.
        if (!(cards[i] == _cards[i])) {
            _cards[i] = cards[i];
            const QModelIndex at = index(static_cast<int>(i));
            emit dataChanged(at, at);
        }
    }
}

// The pointer leads into the stored list, so use it at once and do not keep it across a refresh,
// which may replace or overwrite the cards.
const ServiceCard* InvisibleServiceListModel::card(const QString& serviceId) const {
    for (const ServiceCard& card : _cards) {
        if (card.serviceId == serviceId) {
            return &card;
        }
    }
    return nullptr;
}

int InvisibleServiceListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : count();
}

QVariant InvisibleServiceListModel::data(const QModelIndex& index, int role) const {
    // Turns away invalid indexes, those of another model and rows past the end, which makes the
    // list access below stay in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const ServiceCard& card = _cards[index.row()];
    switch (role) {
    case ServiceIdRole:
        return card.serviceId;
    case OrganizationRole:
        return card.organization;
    case NicknameRole:
    case Qt::DisplayRole:
        return card.nickname;
    case LocalUriRole:
        return card.localUri;
    case StatusNameRole:
        return name(card.status);
    case ActiveRole:
        return card.active;
    case BusyRole:
        return card.busy;
    case OnlineRole:
        return card.online;
    case IndicatorStateRole:
        return card.indicatorState;
    case StatusWordRole:
        return card.statusWord;
    case TunnelLabelRole:
        return card.tunnelLabel;
    case TunnelPrimaryRole:
        return card.tunnelPrimary;
    case TunnelEnabledRole:
        return card.tunnelEnabled;
    case OpenEnabledRole:
        return card.openEnabled;
    case OpenPrimaryRole:
        return card.openPrimary;
    case TunnelUnavailableReasonRole:
        return card.tunnelUnavailableReason;
    case OpenUnavailableReasonRole:
        return card.openUnavailableReason;
    default:
        return {};
    }
}

// Delegates find the values under these names, so a role added to the enum and to data needs an
// entry here too. The base class's names are not merged in.
QHash<int, QByteArray> InvisibleServiceListModel::roleNames() const {
    return {
        {ServiceIdRole, "serviceId"},
        {OrganizationRole, "organization"},
        {NicknameRole, "nickname"},
        {LocalUriRole, "localUri"},
        {StatusNameRole, "statusName"},
        {ActiveRole, "active"},
        {BusyRole, "busy"},
        {OnlineRole, "online"},
        {IndicatorStateRole, "indicatorState"},
        {StatusWordRole, "statusWord"},
        {TunnelLabelRole, "tunnelLabel"},
        {TunnelPrimaryRole, "tunnelPrimary"},
        {TunnelEnabledRole, "tunnelEnabled"},
        {OpenEnabledRole, "openEnabled"},
        {OpenPrimaryRole, "openPrimary"},
        {TunnelUnavailableReasonRole, "tunnelUnavailableReason"},
        {OpenUnavailableReasonRole, "openUnavailableReason"},
    };
}

} // namespace veltrane
