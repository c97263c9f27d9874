#pragma once

#include "veltrane_models/base_model.h"

#include <QObject>
#include <QString>
#include <QUrl>

namespace veltrane {

// The local address through which an organisation service is reached once its tunnel runs.
class VeltraneURI {
    Q_GADGET
    Q_PROPERTY(QUrl uri MEMBER uri CONSTANT)
    Q_PROPERTY(QString strUrl MEMBER strUrl CONSTANT)

public:
    QUrl uri;
    // The access's "localIP" text.
    QString strUrl;

    // Read from the tenant-access object: from the first element of "localURIs" when that key
    // is set, else from "localIP". Throws RecordReadError when a key breaks its rule.
    static VeltraneURI fromJson(const Json& tenantAccess);

    QString toString() const { return uri.toString(); }
};

// A service of the user's organisation that the user may reach through a tunnel route.
class VeltraneTenantAccess {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString nickname MEMBER nickname CONSTANT)
    Q_PROPERTY(QString publicIP MEMBER publicIP CONSTANT)
    Q_PROPERTY(veltrane::VeltraneURI localURI MEMBER localURI CONSTANT)
    Q_PROPERTY(bool active MEMBER active CONSTANT)
    Q_PROPERTY(QString tenantName MEMBER tenantName CONSTANT)
    Q_PROPERTY(QString localIP MEMBER localIP CONSTANT)

public:
    QString id;
    QString nickname;
    QString publicIP;
    VeltraneURI localURI;
    bool active = false;
    QString tenantName;
    QString localIP;
    // The object exactly as received: the tunnel start request sends it back unchanged.
    Json rawData = Json::object();

    // Throws RecordReadError when a key breaks its rule.
    static VeltraneTenantAccess fromJson(const Json& json);

    Json toJson() const { return rawData; }
    // {id: …, nickname: …, publicIP: …, localURI: …, tenantName: …, active: …, localIP: …}
    QString toString() const;
};

} // namespace veltrane
