#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace veltrane {

// Enumerations of the kit, used from QML as `VTButtonType.Primary` and so on. QML only resolves
// enumeration keys that start with a capital letter, hence the capitalised names.

namespace VTButtonType {
Q_NAMESPACE
QML_ELEMENT
enum Type { Primary, Secondary, Danger, Select, Link };
Q_ENUM_NS(Type)
} // namespace VTButtonType

namespace VTStatusIndicatorState {
Q_NAMESPACE
QML_ELEMENT
enum State { Active, Inactive, Loading };
Q_ENUM_NS(State)
} // namespace VTStatusIndicatorState

namespace VTInputType {
Q_NAMESPACE
QML_ELEMENT
enum Type { Text, Password };
Q_ENUM_NS(Type)
} // namespace VTInputType

} // namespace veltrane
