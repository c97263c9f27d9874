#include "veltrane_shared/utils.h"

#include <QUuid>

namespace veltrane {

QString newRequestId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace veltrane
