/*
 * Turns one thread's settings to and from JSON, checking "life" and "intensity" one by one when
 * reading, so that a bad value in one falls back to its default without losing the other.
 */
#include "services/story/story_settings.h"

#include "platform/json_fields.h"

namespace qh {

bool StorySettings::isIntensity(const QString &value) {
    return value == QLatin1String("gentle") || value == QLatin1String("honest") || value == QLatin1String("unfiltered");
}

StorySettings StorySettings::fromMap(const Json &value) {
    StorySettings s;
    if (!value.is_object()) return s;
    if (const Json *life = json::member(value, "life"); life && life->is_boolean()) s.life = life->get<bool>();
    if (const Json *intensity = json::member(value, "intensity"); intensity && intensity->is_string()) {
        const QString text = json::string(intensity);
        // An unknown word such as "loud" leaves "honest" standing.
        if (isIntensity(text)) s.intensity = text;
    }
    s.direction = json::string(value, "direction");
    return s;
}

Json StorySettings::toMap() const {
    return Json{{"life", life}, {"intensity", intensity.toStdString()}, {"direction", direction.toStdString()}};
}

} // namespace qh
