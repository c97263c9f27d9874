#include "veltrane_app/components/list_keys.h"

#include <QGuiApplication>
#include <QStyleHints>

namespace veltrane {

ListKeys::ListKeys(QObject* parent)
    : QObject(parent)
    ,
    // The pause after which a desktop list starts a new search.
    _interval(QGuiApplication::styleHints() ? QGuiApplication::styleHints()->keyboardInputInterval()
                                            : 400) {}

void ListKeys::setInterval(int interval) {
    if (interval == _interval) {
        return;
    }
    _interval = interval;
    emit intervalChanged();
}

QString ListKeys::folded(const QString& text) {
    const QString decomposed = text.trimmed().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing) {
            out.append(c.toCaseFolded());
        }
    }
    return out;
}

int ListKeys::findPrefix(const QStringList& entries, int from, const QString& prefix,
                         bool includeFrom) {
    const int count = int(entries.size());
    if (count == 0 || prefix.isEmpty()) {
        return -1;
    }
    const QString wanted = folded(prefix);
    const int start = from < 0 ? 0 : (includeFrom ? from : from + 1);
    for (int step = 0; step < count; ++step) {
        const int index = (start + step) % count;
        if (folded(entries[index]).startsWith(wanted)) {
            return index;
        }
    }
    return -1;
}

int ListKeys::typed(const QStringList& entries, int current, const QString& text) {
    if (!_sinceLastLetter.isValid() || _sinceLastLetter.elapsed() > _interval) {
        _prefix.clear();
    }
    _sinceLastLetter.start();
    const QString letter = folded(text);
    // The same letter again: the next entry with that first letter.
    if (!_prefix.isEmpty() && _prefix.size() == 1 && _prefix == letter) {
        return findPrefix(entries, current, _prefix, false);
    }
    _prefix += letter;
    // A growing prefix may still fit the entry it already reached.
    const int found = findPrefix(entries, current, _prefix, _prefix.size() > 1);
    if (found < 0 && _prefix.size() > 1) {
        // Nothing starts with the whole prefix: start over from this letter, as if typed alone.
        _prefix = letter;
        return findPrefix(entries, current, _prefix, false);
    }
    return found;
}

int ListKeys::target(const QStringList& entries, int current, int key, const QString& text,
                     int rowsPerPage) {
    const int count = int(entries.size());
    if (count == 0) {
        return -1;
    }
    const int page = std::max(1, rowsPerPage);
    switch (key) {
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return count - 1;
    case Qt::Key_PageUp:
        return std::max(0, (current < 0 ? 0 : current) - page);
    case Qt::Key_PageDown:
        return std::min(count - 1, (current < 0 ? 0 : current) + page);
    default:
        break;
    }
    // Printable text without control characters; a blank chooses, it does not search.
    if (text.isEmpty() || !text.at(0).isPrint() || text.at(0).isSpace()) {
        return -1;
    }
    return typed(entries, current, text);
}

} // namespace veltrane
