#include "veltrane_shared/rpc_common.h"

#include <string_view>

namespace veltrane {

namespace {
// Far deeper than any reply or event the protocol has (an envelope around a list of nodes with
// their locations is five levels). A JSON value is copied, written out and compared one call
// per level, so a line nested many thousand levels deep would overflow the stack long after it
// was parsed; it is refused before parsing instead.
constexpr int kMaxNesting = 64;

bool nestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}
} // namespace

QString RPCRequestWrapper::serialize() const {
    Json out = Json::object();
    out["reqId"] = reqId.toStdString();
    out["type"] = name(type).toStdString();
    out["procedure"] = name(procedure).toStdString();
    out["data"] = data;
    return compactJson(out);
}

RPCResponseWrapper RPCResponseWrapper::deserialize(const QString& line) {
    const std::string text = line.toStdString();
    if (nestsDeeperThan(text, kMaxNesting)) {
        throw RecordReadError(
            QStringLiteral("RPCResponseWrapper: the line nests deeper than %1 levels")
                .arg(kMaxNesting));
    }
    Json json;
    try {
        json = Json::parse(text);
    } catch (const Json::parse_error& e) {
        // nlohmann's own message quotes the text it stopped at; only the position is safe.
        throw RecordReadError(
            QStringLiteral("RPCResponseWrapper: the line is not JSON (syntax error at byte %1)")
                .arg(e.byte));
    } catch (const Json::out_of_range&) {
        // A number beyond what a double holds (1E400); nlohmann's message would quote it.
        throw RecordReadError(
            QStringLiteral("RPCResponseWrapper: the line holds a number too large to read"));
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
