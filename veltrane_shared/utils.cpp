#include "veltrane_shared/utils.h"

#include <QUuid>

namespace veltrane {

QString newRequestId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString shownText(const QString& text) {
    if (text.size() <= kMaxShownText) {
        return text;
    }
    qsizetype cut = kMaxShownText;
    // Never between the halves of a surrogate pair.
    if (text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return text.left(cut) + QChar(0x2026);
}

} // namespace veltrane
