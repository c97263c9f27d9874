// The domain records read from one object each, then used as the screens and the log use them.

#include "fuzz_support.h"
#include "veltrane_models/node_model.h"
#include "veltrane_models/route_constraint_model.h"
#include "veltrane_models/route_model.h"
#include "veltrane_models/service_model.h"
#include "veltrane_models/signin_model.h"
#include "veltrane_models/tenant_access_model.h"
#include "veltrane_models/user_model.h"
#include "veltrane_models/version_model.h"

using namespace veltrane;

namespace {
// Reads `json` as T and writes it back; a record that reads must also write.
template <typename T> void roundTrip(const Json& json) {
    // A refusal by fromJson passes through to the entry point, which takes RecordReadError and
    // GeneralError as ordinary outcomes.
    const T record = T::fromJson(json);
    (void)compactJson(record.toJson());
    (void)record.toString();
}

// Maps the byte to one of 14 records: 0 to 12 have their own case and 13 falls to default. The
// character '0', byte 48, gives 48 % 14 = 6, the connection settings. A new case needs a larger
// modulus, or it is never reached.
void readOne(uint8_t which, const Json& json) {
    switch (which % 14) {
    case 0: {
        const VeltraneNode node = VeltraneNode::fromJson(json);
        (void)node.toString();
        (void)compactJson(node.toJson());
        // std::hash and qHash must agree on a node, whichever of them a container uses.
        if (!(node == node) || std::hash<VeltraneNode>{}(node) != qHash(node))
            fuzz::broken("node equality or hash is not stable");
        (void)VeltraneNodePool::getPoolFromRPC({{node}, {node}, {node}});
        break;
    }
    case 1:
        roundTrip<VeltraneNodeConstraint>(json);
        break;
    case 2: {
        const auto constraint = VeltraneRouteConstraint::fromJson(json);
        (void)constraint.hasDuplicatedNodes();
        (void)constraint.toString();
        // Records are compared here, not JSON, so input that fromJson drops or normalises does not
        // fail the check.
        if (VeltraneRouteConstraint::fromJson(constraint.toJson()) != constraint)
            fuzz::broken("a route constraint does not read back the same");
        break;
    }
    case 3:
        roundTrip<VeltraneRoute>(json);
        break;
    case 4:
        roundTrip<UserRouteEventArgs>(json);
        break;
    case 5: {
        const auto config = SDKConfig::fromJson(json);
        // Comparing with clone() instead of config itself puts the copy under the same check as
        // the round trip.
        if (SDKConfig::fromJson(config.toJson()) != config.clone())
            fuzz::broken("an SDK configuration does not read back the same");
        break;
    }
    case 6: {
        const auto settings = VeltraneSDKConnSettings::fromJson(json);
        if (VeltraneSDKConnSettings::fromJson(settings.toJson()) != settings)
            fuzz::broken("connection settings do not read back the same");
        break;
    }
    case 7: {
        const auto answer = PlatformSigninResponse::fromJson(json);
        const Json shown = answer.toJson();
        // Applies when a token was read: the written object must hold the redaction marker in its
        // place.
        if (answer.value && shown.value("value", Json()) != PlatformSigninResponse::redactedToken)
            fuzz::broken("a sign-in answer's object shows the session token");
        (void)answer.toString();
        break;
    }
    case 8:
        roundTrip<SSOSession>(json);
        break;
    case 9:
        roundTrip<SSOGetTokenResponse>(json);
        break;
    case 10:
        (void)VeltraneURI::fromJson(json).toString();
        break;
    case 11: {
        const auto access = VeltraneTenantAccess::fromJson(json);
        (void)access.toString();
        // Stricter than the record comparisons above: the whole input must come back, keys the
        // record does not use included.
        if (access.toJson() != json)
            fuzz::broken("a tenant access does not keep the object it was read from");
        break;
    }
    case 12: {
        const auto user = VeltraneUser::fromJson(json);
        (void)user.getPlanDisplayName();
        (void)user.toString();
        break;
    }
    default: {
        // The version is then ordered against one rebuilt from its own text; the result is
        // dropped, so the comparison merely has to finish.
        const auto version = VeltraneVersion::fromJson(json);
        (void)version.toString();
        (void)(version <=> VeltraneVersion::fromVersionText(version.version));
        break;
    }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogger();
    // Guards data[0] and keeps size - 1 from wrapping around at zero. A single byte passes, but
    // leaves empty text, which is no JSON.
    if (size < 1)
        return 0;
    const auto json = fuzz::jsonOf(data + 1, size - 1);
    if (!json)
        return 0;
    try {
        // The first byte picks the record.
        readOne(data[0], *json);
    } catch (const RecordReadError&) {
    } catch (const GeneralError&) {
    }
    return 0;
}
