#include "veltrane_models/tenant_access_model.h"

#include <QUrlQuery>

namespace veltrane {

namespace {

// A set text that is not empty, else none; any other JSON type breaks the rule.
std::optional<QString> nonEmptyText(const RecordReader& r, const char* key) {
    auto t = r.optionalText(key);
    if (t && t->isEmpty())
        return std::nullopt;
    return t;
}

// Query parameters from an object of names to values. Names and values are percent-encoded
// before QUrlQuery sees them, so an "&", "=" or "#" in a value stays part of that value.
QUrlQuery queryFrom(const Json& params) {
    QUrlQuery query;
    const auto add = [&query](const QString& key, const QString& value) {
        query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key)),
                           QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    for (const auto& [key, value] : params.items()) {
        const QString k = toQString(key);
        if (value.is_array()) {
            for (const auto& item : value)
                add(k, textForm(item));
        } else {
            add(k, textForm(value));
        }
    }
    return query;
}

} // namespace

VeltraneURI VeltraneURI::fromJson(const Json& tenantAccess) {
    const RecordReader r(QStringLiteral("VeltraneURI"), tenantAccess);
    VeltraneURI out;
    if (!r.isSet("localURIs")) {
        out.strUrl = r.text("localIP");
        out.uri = QUrl(out.strUrl);
        // "10.1.0.5:8080" is no URI (a colon before any "/" would make "10.1.0.5" a scheme).
        if (!out.uri.isValid())
            r.fail("localIP", QStringLiteral("must be a URI: ") + out.uri.errorString());
        return out;
    }

    // Only the first element makes the address; any others are not read.
    const RecordReader element = r.element("localURIs", 0);

    const auto scheme = element.optionalText("scheme");
    const auto host =
        element.isSet("host") ? element.optionalText("host") : element.optionalText("ip");
    const auto port = element.optionalInteger("port");
    if (port && (*port < 0 || *port > 65535))
        element.fail("port", QStringLiteral("must be a port number (0 to 65535)"));
    const auto path = nonEmptyText(element, "path");
    std::optional<QUrlQuery> query;
    if (element.isSet("queries")) {
        const Json& params = *element.find("queries");
        if (!params.is_object())
            element.fail("queries",
                         QStringLiteral("must be an object, got ") + jsonKindName(params));
        if (!params.empty())
            query = queryFrom(params);
    }
    const auto fragment = nonEmptyText(element, "fragment");
    // "ip" is required even when "host" names the address.
    element.text("ip");

    QUrl uri;
    if (scheme)
        uri.setScheme(*scheme);
    if (host)
        uri.setHost(*host);
    if (port)
        uri.setPort(static_cast<int>(*port));
    if (path) {
        // With a host in front, a path must start with "/" to be a path at all.
        uri.setPath(host && !path->startsWith(QLatin1Char('/')) ? QLatin1Char('/') + *path : *path);
    }
    if (query)
        uri.setQuery(*query);
    if (fragment)
        uri.setFragment(*fragment);

    if (!uri.isValid())
        r.fail("localURIs[0]", QStringLiteral("must give a valid URI: ") + uri.errorString());
    out.uri = uri;
    out.strUrl = r.text("localIP");
    return out;
}

VeltraneTenantAccess VeltraneTenantAccess::fromJson(const Json& json) {
    const RecordReader r(QStringLiteral("VeltraneTenantAccess"), json);
    VeltraneTenantAccess out;
    out.id = r.text("_id");
    out.nickname = r.text("nickname");
    out.publicIP = r.text("publicIP");
    try {
        out.localURI = VeltraneURI::fromJson(json);
    } catch (const RecordReadError& e) {
        throw e.within(r.record());
    }
    out.active = r.object("status").boolean("active");
    out.tenantName = r.object("tenant").text("name");
    out.localIP = r.text("localIP");
    out.rawData = json;
    return out;
}

QString VeltraneTenantAccess::toString() const {
    return fieldsTextForm({{"id", id},
                           {"nickname", nickname},
                           {"publicIP", publicIP},
                           {"localURI", localURI.toString()},
                           {"tenantName", tenantName},
                           {"active", textForm(active)},
                           {"localIP", localIP}});
}

} // namespace veltrane
