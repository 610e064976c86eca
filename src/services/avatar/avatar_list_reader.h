#pragma once
#include <QList>
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"

namespace qh {

// The signed-in person's avatar list as the avatars and avatar detail screens work on it: one
// row per owned avatar, oldest first, combining the owner's copy with the shared document.
class AvatarListReader {
public:
    AvatarListReader() = delete;

    struct AvatarList {
        QList<platform::cloud::CloudMap> rows;
        std::optional<QString> currentAvatarId;  // only a map pointer counts
    };

    // The seven energy centres, in order.
    static const QStringList &energyCentres();

    // Throws when signed out or when a read outside one row and the automation step fails.
    static QCoro::Task<AvatarList> _loadAvatars();

    // One row from the owner's copy (id, data) and the shared document's data (empty when missing).
    static platform::cloud::CloudMap _row(const QString &id, const platform::cloud::CloudMap &copy,
                                          const platform::cloud::CloudMap &global);
    static std::optional<platform::cloud::CloudMap> _toStringDynamicMap(const platform::cloud::CloudValue *value);
    static std::optional<platform::cloud::CloudArray> _parseContextImages(const platform::cloud::CloudValue *value);
    static std::optional<double> _parseToDouble(const platform::cloud::CloudValue &value);
    static double _normalizeEnergyScore(const platform::cloud::CloudValue &weight);
    static platform::cloud::CloudMap _normalizeChakraWeights(const platform::cloud::CloudMap &profile);
};

} // namespace qh
