#pragma once

// GeneralError lives with the records, which raise it too; it is re-exported here so that the
// protocol's failures are found in one header.
#include "veltrane_models/record_errors.h"
#include "veltrane_shared/service_errors.h"

#include <QString>
#include <exception>

namespace veltrane {

// Raised by a transport's start when a pipe of the service cannot be opened.
class RPCTransportConnectError : public std::exception {
public:
    const char* what() const noexcept override { return "RPCTransportConnectError"; }
    QString toString() const { return QStringLiteral("RPCTransportConnectError"); }
};

// The link to the service ended before a request was answered. The request channel fails its
// waiting requests with it when the link is replaced, so no caller waits for ever; the window
// already shows the lost connection, so screens do not show this one.
class LinkEndedError : public std::exception {
public:
    const char* what() const noexcept override {
        return "The link to the veltraned service ended before the reply";
    }
    QString toString() const { return QStringLiteral("LinkEndedError"); }
};

} // namespace veltrane
