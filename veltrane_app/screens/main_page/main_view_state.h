#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace veltrane {

// One sidebar entry: the section's route, its fixed label, its icon and whether a route of
// that section is in the route table.
struct NavItem {
    int route = 0;
    QString label;
    QString icon;
    bool isActive = false;
    // The status word of that route ("Connected"), for assistive technology; empty without one.
    QString statusText;
};

// The decisions of the main view: the two sidebar entries, which one is selected, what a tap
// on one does, and the account menu's entries.
class MainViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // [{route, routeName, label, icon, isActive, statusText}], Access first.
    Q_PROPERTY(QVariantList navItems READ navItemsForQml NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    // The account menu's entries in order: "myAccount", "settings", "changeLanguage",
    // "reportBug", "signOut".
    Q_PROPERTY(QStringList menuItems READ menuItems CONSTANT)

public:
    static MainViewState& instance();
    static MainViewState* create(QQmlEngine*, QJSEngine*);

    QList<NavItem> navItems() const;
    QVariantList navItemsForQml() const;
    // The first entry whose route is the current one; the first entry when none is.
    int selectedIndex() const;
    static QStringList menuItems();

    // A tap on an entry: nothing for the selected one; otherwise a guarded navigation whose
    // refusal shows in an alert.
    Q_INVOKABLE void tapNavItem(int index);

signals:
    void changed();

private:
    MainViewState();
};

} // namespace veltrane
