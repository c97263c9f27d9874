#pragma once

#include "veltrane_i18n/localized_text.h"

#include <QString>
#include <exception>
#include <string>

namespace veltrane {

// The client's own failure when a reply or a request cannot be handled. It sits with the
// records because a record (the sign-in answer) raises it; veltrane_shared/exceptions.h
// re-exports it for everyone above.
//
// message() is the English text, for the log; a failure the user may see is raised with its
// catalogue text, which text() renders in the language of the moment.
class GeneralError : public std::exception {
public:
    explicit GeneralError(QString message)
        : _message(std::move(message))
        , _text(LocalizedText::verbatim(_message))
        , _what(_message.toStdString()) {}
    explicit GeneralError(LocalizedText text)
        : _message(text.render(AppLocale::en))
        , _text(std::move(text))
        , _what(_message.toStdString()) {}
    const QString& message() const { return _message; }
    const LocalizedText& text() const { return _text; }
    const char* what() const noexcept override { return _what.c_str(); }
    QString toString() const { return QStringLiteral("GeneralError: ") + _message; }

private:
    QString _message;
    LocalizedText _text;
    std::string _what;
};

// A record could not be read from the JSON the service sent. The message names the record, the
// key and the rule broken, e.g. `VeltraneNode: "location.lat" must be a real`, so a broken
// reply can be diagnosed from the log line alone. Messages never quote the values of texts,
// which may be secrets; only enumeration names that failed to match are shown.
class RecordReadError : public std::exception {
public:
    explicit RecordReadError(QString message)
        : _message(std::move(message))
        , _what(_message.toStdString()) {}
    const QString& message() const { return _message; }
    const char* what() const noexcept override { return _what.c_str(); }
    QString toString() const { return QStringLiteral("RecordReadError: ") + _message; }

    // The same failure seen from an enclosing record, e.g. `PGetNodeListResponse: "list[2]": ...`.
    RecordReadError within(const QString& context) const {
        return RecordReadError(context + QStringLiteral(": ") + _message);
    }

private:
    QString _message;
    std::string _what;
};

} // namespace veltrane
