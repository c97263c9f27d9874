#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace veltrane {

// Where the keys people expect in a list lead, for the kit's selection lists: Home, End, Page Up
// and Page Down, and typing the first letters of an entry (a country, a node address).
//
//   ListKeys { id: keys }
//   Keys.onPressed: event => { const to = keys.target(texts, currentIndex, event.key,
//                                                     event.text, rowsPerPage) ... }
//
// Letters typed in quick succession (within `interval` ms of each other) make one prefix: "ge"
// goes to "Germany" past "Georgia"'s neighbours. The same letter again moves on to the next
// entry that starts with it, wrapping around at the end. Case and accents do not matter.
class ListKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // How long a typed prefix lasts between two keys.
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)

public:
    explicit ListKeys(QObject* parent = nullptr);

    int interval() const { return _interval; }
    void setInterval(int interval);

    // The entry the key leads to from `current` (-1: none yet) among `count` entries whose
    // texts are `entries`, or -1 when the key is not one of the list's or leads nowhere.
    // `rowsPerPage` is how many entries the list shows at once.
    Q_INVOKABLE int target(const QStringList& entries, int current, int key, const QString& text,
                           int rowsPerPage);

    // The first entry after `from` (or at it, with `includeFrom`) that starts with `prefix`,
    // wrapping around; -1 when none does.
    static int findPrefix(const QStringList& entries, int from, const QString& prefix,
                          bool includeFrom);
    // The text as it is compared: lower case, without accents, without surrounding blanks.
    static QString folded(const QString& text);

signals:
    void intervalChanged();

private:
    int typed(const QStringList& entries, int current, const QString& text);

    int _interval;
    QString _prefix;
    QElapsedTimer _sinceLastLetter;
};

} // namespace veltrane
