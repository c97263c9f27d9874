#pragma once

#include "veltrane_app/providers/invisible_access_provider.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace veltrane {

// The decisions of the advanced node selection: one button per route position (in NodeRole
// order: pu1, pu2, slave, master, holo; QML passes the position as its index 0..4) showing the
// current choice, and the three dialogs behind each button: how to choose (automatic, by
// country, by node), which country, which node. Every choice goes into the access state's
// route constraint; nothing reaches the service before the next connect.
//
//   InvAccessNodeSelection { id: selection }
//   VTButton { label: selection.buttonLabels[2]; disabled: !selection.buttonsEnabled }
//   Dialogs.showSelectDialog(item, i => selection.chooseCountry(2, i),
//                            selection.countryOptions(2), selection.dialogTitle(2))
class InvAccessNodeSelection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList buttonLabels READ buttonLabels NOTIFY changed)
    // Choices can change only while no privacy route exists.
    Q_PROPERTY(bool buttonsEnabled READ buttonsEnabled NOTIFY changed)
    Q_PROPERTY(QStringList modeOptions READ modeOptions NOTIFY changed)

public:
    explicit InvAccessNodeSelection(QObject* parent = nullptr);

    // What a position's button shows: "Automatic", a country or "address (country)", with
    // "(Current: address)" after the first two while a route uses a node there.
    static QString getNodeDisplayConstraint(NodeRole role, const InvisibleAccessProvider& access);
    static std::optional<NodeRole> roleAt(int index);

    QStringList buttonLabels() const;
    bool buttonsEnabled() const;
    QStringList modeOptions() const;

    // `position` is the route position's index in NodeRole order; `index` and `mode` are the
    // chosen entry of a dialog. Out-of-range values are logged and change nothing.
    //
    // The title of every dialog of this position, in the current language.
    Q_INVOKABLE QString dialogTitle(int position) const;
    // The mode dialog's choice. "Automatic" is applied at once and gives ""; "By country" and
    // "By node IP" give "country" and "ip": the dialog to open next.
    Q_INVOKABLE QString chooseMode(int position, int mode);
    Q_INVOKABLE QStringList countryOptions(int position) const;
    Q_INVOKABLE void chooseCountry(int position, int index);
    // The position's candidate nodes as "address (country)".
    Q_INVOKABLE QStringList nodeOptions(int position) const;
    Q_INVOKABLE void chooseNode(int position, int index);

signals:
    void changed();
};

} // namespace veltrane
