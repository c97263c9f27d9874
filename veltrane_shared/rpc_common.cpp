#include "veltrane_shared/rpc_common.h"

namespace veltrane {

QString RPCRequestWrapper::serialize() const {
    Json out = Json::object();
    out["reqId"] = reqId.toStdString();
    out["type"] = name(type).toStdString();
    out["procedure"] = name(procedure).toStdString();
    out["data"] = data;
    return compactJson(out);
}

RPCResponseWrapper RPCResponseWrapper::deserialize(const QString& line) {
    Json json;
    try {
        json = Json::parse(line.toStdString());
    } catch (const Json::parse_error& e) {
        // nlohmann's own message quotes the text it stopped at; only the position is safe.
        throw RecordReadError(
            QStringLiteral("RPCResponseWrapper: the line is not JSON (syntax error at byte %1)")
                .arg(e.byte));
    }
    return fromJson(json);
}

RPCResponseWrapper RPCResponseWrapper::fromJson(const Json& json) {
    const RecordReader r(QStringLiteral("RPCResponseWrapper"), json);
    RPCResponseWrapper out;
    out.reqId = r.text("reqId");
    out.type = r.enumValue<RPCContentType>("type");
    if (const auto it = json.find("data"); it != json.end())
        out.data = *it;
    if (r.isSet("errorClass"))
        out.errorClass = r.enumValue<RPCErrorClass>("errorClass");
    return out;
}

} // namespace veltrane
