#pragma once

#include <QString>

#include <exception>
#include <string>

namespace veltrane {

// The client's own failure when a reply or a request cannot be handled.
class GeneralError : public std::exception {
public:
    explicit GeneralError(QString message)
        : _message(std::move(message))
        , _what(_message.toStdString())
    {
    }
    const QString& message() const { return _message; }
    const char* what() const noexcept override { return _what.c_str(); }
    QString toString() const { return QStringLiteral("GeneralError: ") + _message; }

private:
    QString _message;
    std::string _what;
};

// Raised by a transport's start when a pipe of the service cannot be opened.
class RPCTransportConnectError : public std::exception {
public:
    const char* what() const noexcept override { return "RPCTransportConnectError"; }
    QString toString() const { return QStringLiteral("RPCTransportConnectError"); }
};

} // namespace veltrane
