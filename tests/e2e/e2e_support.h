#pragma once

// Pieces the journeys share: what a person does with the window (menus, dialogs, scrolling to
// a control) and what the service saw (its transcript).

#include "tests/screens_shell/shell_test_support.h"
#include "veltrane_app/components/dialogs.h"
#include "veltrane_i18n/locale_settings.h"

#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QTest>
#include <QtCore/qfloat16.h> // QCOMPARE on JSON values weighs every overload, qfloat16 too
#include <functional>

namespace veltrane::e2e {

using testing::AppHarness;
using Json = nlohmann::ordered_json;

constexpr int kWait = 10000;

inline const Translations& texts() {
    return LocaleSettings::instance().currentTranslations();
}

inline int openDialogs() {
    return Dialogs::instance().openCount();
}

// The alert bar's message, empty while none shows.
inline QString alertText(const AppHarness& app) {
    QQuickItem* host = app.item(QStringLiteral("alertHost"));
    return host && host->property("showing").toBool() ? host->property("message").toString()
                                                      : QString();
}

// The transcript lines of one procedure (whole lines: payload and reply), in order.
inline std::vector<Json> requests(AppHarness& app, const std::string& procedure) {
    std::vector<Json> out;
    for (const auto& line : app.sim().transcript()) {
        if (line.value("procedure", std::string()) == procedure) {
            out.push_back(line);
        }
    }
    return out;
}

inline QString str(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(value.dump());
}

// Opens an entry of the account menu, as a click on the name and then on the entry.
inline bool openFromMenu(AppHarness& app, const QString& entry) {
    return app.click(QStringLiteral("accountButton")) && app.click(QStringLiteral("menu_") + entry);
}

// Clicks an item of a scrolling page, first scrolling it into view as a person would. The
// map button floats over the bottom 60 px of the Access panel.
inline bool clickInView(AppHarness& app, const QString& name) {
    QQuickItem* target = app.waitForItem(name);
    if (!target) {
        return false;
    }
    for (QQuickItem* flick = target->parentItem(); flick; flick = flick->parentItem()) {
        if (!flick->inherits("QQuickFlickable")) {
            continue;
        }
        auto* content = qvariant_cast<QQuickItem*>(flick->property("contentItem"));
        const qreal contentY = flick->property("contentY").toReal();
        const qreal top = target->mapToItem(content, QPointF(0, 0)).y();
        const qreal bottom = top + target->height();
        if (top < contentY || bottom > contentY + flick->height() - 60) {
            flick->setProperty("contentY", std::max(0.0, top - 40));
        }
        break;
    }
    return app.click(name);
}

// Every visible item with this objectName, dialogs included, in tree order.
inline QList<QQuickItem*> visibleItems(const AppHarness& app, const QString& name) {
    QList<QQuickItem*> all;
    QQuickItem* root = app.window()->contentItem()->parentItem()
                           ? app.window()->contentItem()->parentItem()
                           : app.window()->contentItem();
    testing::detail::collectNamed(root, name, all);
    QList<QQuickItem*> shown;
    for (QQuickItem* item : all) {
        bool visible = true;
        for (QQuickItem* i = item; i && visible; i = i->parentItem()) {
            visible = i->isVisible() && i->opacity() > 0;
        }
        if (visible) {
            shown.append(item);
        }
    }
    return shown;
}

// True while a dialog with this title is shown (another dialog may be open below it).
inline bool dialogShown(const AppHarness& app, const QString& title) {
    for (QQuickItem* item : visibleItems(app, QStringLiteral("modalTitle"))) {
        if (item->property("text").toString() == title) {
            return true;
        }
    }
    return false;
}

// Picks entry `index` of the selection dialog titled `title`; then waits until the dialog has
// gone: every dialog closed, or (`leadsToAnother`) the dialog it leads to (or came from) open.
inline bool pick(AppHarness& app, const QString& title, int index, bool leadsToAnother = false) {
    if (!QTest::qWaitFor([&] { return dialogShown(app, title); }, kWait)) {
        qWarning() << "no dialog" << title;
        return false;
    }
    const QPointer<QQuickItem> list = app.item(QStringLiteral("selectList"));
    if (!clickInView(app, QStringLiteral("selectEntry%1").arg(index))) {
        return false;
    }
    return QTest::qWaitFor(
        [&] {
            bool shown = !list.isNull();
            for (QQuickItem* i = list; i && shown; i = i->parentItem()) {
                shown = i->isVisible();
            }
            return !shown && (leadsToAnother ? openDialogs() >= 1 : openDialogs() == 0);
        },
        kWait);
}

// Every visible text of the window below `root` (labels, buttons), by item. Icon glyphs and
// what the user typed are no texts of the program.
inline QHash<QQuickItem*, QString> visibleTexts(QQuickItem* root) {
    QHash<QQuickItem*, QString> found;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item->isVisible() || item->opacity() <= 0) {
            return;
        }
        const QByteArray cls = item->metaObject()->className();
        if (item->inherits("QQuickText") && !cls.contains("VTIcon")) {
            const QString text = item->property("text").toString().trimmed();
            if (text.size() > 1) {
                found.insert(item, text);
            }
        }
        for (QQuickItem* child : item->childItems()) {
            walk(child);
        }
    };
    walk(root);
    return found;
}

inline QStringList readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

} // namespace veltrane::e2e
