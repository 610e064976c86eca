#pragma once
#include <QMetaType>
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// One entry of the signed update feed; every field is trimmed, `sha256` lower-cased.
struct UpdateInfo {
    Q_GADGET
    Q_PROPERTY(QString version MEMBER version CONSTANT)
    Q_PROPERTY(QString url MEMBER url CONSTANT)
    Q_PROPERTY(QString sha256 MEMBER sha256 CONSTANT)
    Q_PROPERTY(QString notes MEMBER notes CONSTANT)
public:
    QString version;
    QString url;
    QString sha256;
    QString notes;

    // Members that are not strings count as empty; null when version, url or sha256 is empty.
    static std::optional<UpdateInfo> fromJson(const Json &map);

    bool operator==(const UpdateInfo &) const = default;
};

} // namespace qh

Q_DECLARE_METATYPE(qh::UpdateInfo)
