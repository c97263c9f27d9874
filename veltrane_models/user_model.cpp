/*
 * Reads the signed-in user from a JSON record, splitting its single "plan" text into an enum value
 * and an optional suffix that getPlanDisplayName joins again.
 */
#include "veltrane_models/user_model.h"

namespace veltrane {

VeltraneUser VeltraneUser::fromJson(const Json& json) {
    const RecordReader r(QStringLiteral("VeltraneUser"), json);
    VeltraneUser user;
    user.id = r.text("_id");
    user.name = r.text("name");
    user.email = r.text("email");
    const QString planText = r.text("plan");
    user.plan = VeltranePlanType::Umbrix;
    for (std::size_t i = 0; i < enumCount<VeltranePlanType>(); ++i) {
        const auto candidate = static_cast<VeltranePlanType>(i);
        // The match is case-sensitive, so "talvane" stays Umbrix. The qualified call is needed
        // because plain name is the QString member here.
        if (planText.startsWith(veltrane::name(candidate))) {
            user.plan = candidate;
            break;
        }
    }
    user.cancels = r.text("cancels");
    // Only the first dash splits: "Corquil-a-b" gives "a-b", "Corquil-" a set but empty suffix,
    // and no dash leaves it unset.
    const qsizetype dash = planText.indexOf(QLatin1Char('-'));
    if (dash >= 0)
        user.planSuffix = planText.mid(dash + 1);
    user.rawData = json;
    return user;
}

QString VeltraneUser::getPlanDisplayName() const {
    const QString planName = veltrane::name(plan);
    return planSuffix ? planName + QLatin1Char('-') + *planSuffix : planName;
}

QString VeltraneUser::toString() const {
    return fieldsTextForm({{"_id", id},
                           {"name", name},
                           {"email", email},
                           {"plan", QStringLiteral("VeltranePlanType.") + veltrane::name(plan)},
                           {"cancels", cancels}});
}

} // namespace veltrane
