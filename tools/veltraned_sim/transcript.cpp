/*
 * Turns each request or malformed line into one JSON object and appends it to a file as a single
 * line. request() masks the payload first, and both entry points end in write(), which adds the
 * time and flushes. While no file is open, write() drops lines silently, so callers need no check
 * of their own.
 */
#include "tools/veltraned_sim/transcript.h"

#include <QDateTime>

namespace veltrane::sim {

namespace {
// Exact names are compared with their case, fragments against the lowercased key: "AccessToken" is
// secret through "token", while "Value" is not.
bool secretKey(const std::string& key) {
    static const char* const exact[] = {"password", "mfaResponse", "value", "sessionID",
                                        "ssoSessionId"};
    for (const char* name : exact) {
        if (key == name) {
            return true;
        }
    }
    const QString lower = QString::fromStdString(key).toLower();
    return lower.contains(u"token") || lower.contains(u"secret") || lower.contains(u"password");
}

void maskIn(Json& value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // A null stays visible, so a reader can tell an absent secret from a masked one. An
            // object or array under a secret key is replaced whole, without descending into it.
            if (secretKey(it.key()) && !it.value().is_null()) {
                it.value() = "***";
            } else {
                maskIn(it.value());
            }
        }
    } else if (value.is_array()) {
        for (auto& element : value) {
            maskIn(element);
        }
    }
}
} // namespace

Json Transcript::masked(const Json& payload) {
    Json copy = payload;
    maskIn(copy);
    return copy;
}

bool Transcript::open(const QString& path, QString* error) {
    _file.setFileName(path);
    if (!_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        *error =
            QStringLiteral("cannot write the transcript %1: %2").arg(path, _file.errorString());
        return false;
    }
    return true;
}

void Transcript::request(int link, const QString& reqId, const QString& procedure,
                         const Json& payload, const QString& replyClass) {
    write(Json{{"link", link},
               {"reqId", reqId.toStdString()},
               {"procedure", procedure.toStdString()},
               {"payload", masked(payload)},
               {"reply", replyClass.toStdString()}});
}

void Transcript::malformed(int link, const QString& reason) {
    write(Json{{"link", link}, {"reply", "malformed"}, {"reason", reason.toStdString()}});
}

void Transcript::write(Json line) {
    if (!_file.isOpen()) {
        return;
    }
    Json out{{"time", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString()}};
    out.update(line);
    // The replace handler turns invalid UTF-8 into U+FFFD, where the default handler would throw.
    // An indent of -1 keeps the object on one line.
    _file.write(
        QByteArray::fromStdString(out.dump(-1, ' ', false, Json::error_handler_t::replace)) + '\n');
    _file.flush();
}

} // namespace veltrane::sim
