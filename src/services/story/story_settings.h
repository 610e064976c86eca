#pragma once
#include <QString>
#include "platform/json.h"

namespace qh {

// The player's settings of one thread. The defaults stand wherever settings cannot be read.
struct StorySettings {
    bool life = true;
    QString intensity = QStringLiteral("honest");
    QString direction;

    // Anything that is not a map gives the defaults; a wrong-typed member gives its default.
    static StorySettings fromMap(const Json &value);
    Json toMap() const;
    static bool isIntensity(const QString &value);
    friend bool operator==(const StorySettings &, const StorySettings &) = default;
};

} // namespace qh
