#pragma once

#include "veltrane_models/base_model.h"

#include <QObject>
#include <QString>
#include <optional>

namespace veltrane {

enum class VeltranePlanType { Umbrix, Talvane, Corquil, Brennic };

template <> struct EnumNames<VeltranePlanType> {
    static constexpr const char* typeName = "VeltranePlanType";
    static constexpr std::array<std::string_view, 4> names{"Umbrix", "Talvane", "Corquil",
                                                           "Brennic"};
};

// The signed-in user.
class VeltraneUser {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString email MEMBER email CONSTANT)
    Q_PROPERTY(QString cancels MEMBER cancels CONSTANT)
    Q_PROPERTY(QString planDisplayName READ getPlanDisplayName CONSTANT)

public:
    QString id;
    QString name;
    QString email;
    // The first plan whose name the "plan" text starts with; Umbrix when none does.
    VeltranePlanType plan = VeltranePlanType::Umbrix;
    QString cancels;
    // Everything after the first "-" of the "plan" text, e.g. "monthly" of "Talvane-monthly".
    std::optional<QString> planSuffix;
    Json rawData = Json::object();

    // Throws RecordReadError when a key breaks its rule.
    static VeltraneUser fromJson(const Json& json);

    // The plan's name, with "-" and the suffix when there is one.
    QString getPlanDisplayName() const;

    Json toJson() const { return rawData; }
    // {_id: …, name: …, email: …, plan: VeltranePlanType.<name>, cancels: …}
    QString toString() const;
};

} // namespace veltrane
