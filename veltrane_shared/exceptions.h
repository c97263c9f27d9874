#pragma once

// GeneralError lives with the records, which raise it too; it is re-exported here so that the
// protocol's failures are found in one header.
#include "veltrane_models/record_errors.h"

#include <QString>
#include <exception>

namespace veltrane {

// Raised by a transport's start when a pipe of the service cannot be opened.
class RPCTransportConnectError : public std::exception {
public:
    const char* what() const noexcept override { return "RPCTransportConnectError"; }
    QString toString() const { return QStringLiteral("RPCTransportConnectError"); }
};

} // namespace veltrane
