#pragma once

#include "veltrane_models/base_model.h"

#include <QObject>
#include <QString>
#include <compare>

namespace veltrane {

// A version text and its number major × 1000000 + minor × 1000 + patch, by which versions are
// compared. A text that is not three dotted numbers is logged and gets the number 0.
class VeltraneVersion {
    Q_GADGET
    Q_PROPERTY(QString version MEMBER version CONSTANT)
    Q_PROPERTY(qint64 number MEMBER number CONSTANT)

public:
    QString version;
    qint64 number = 0;

    // Reads {"version": text}; "version" must be a text (RecordReadError otherwise).
    static VeltraneVersion fromJson(const Json& json);
    static VeltraneVersion fromVersionText(const QString& text);
    // This program's own version, from the build's packaging metadata (Config::APP_VERSION).
    static VeltraneVersion currentAppVersion();

    Json toJson() const;
    QString toString() const { return textForm(toJson()); }

    friend bool operator==(const VeltraneVersion& a, const VeltraneVersion& b) {
        return a.number == b.number;
    }
    friend std::strong_ordering operator<=>(const VeltraneVersion& a, const VeltraneVersion& b) {
        return a.number <=> b.number;
    }
};

} // namespace veltrane
