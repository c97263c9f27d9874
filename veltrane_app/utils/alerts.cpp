/*
 * Gives C++ and QML the same never-deleted alert centre, marked as owned by C++ so that no QML
 * engine deletes it.
 */
#include "veltrane_app/utils/alerts.h"

#include <QJSEngine>

namespace veltrane {

AlertCenter& AlertCenter::instance() {
    static AlertCenter* center = new AlertCenter();
    return *center;
}

AlertCenter* AlertCenter::create(QQmlEngine*, QJSEngine*) {
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

} // namespace veltrane
