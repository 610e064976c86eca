#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"

namespace qh {

// The seven energies of a story move, always in this order: a key that is stored and sent,
// a label the player reads and a tint for its dot and tag.
class StoryEnergy {
public:
    StoryEnergy() = delete;

    static const QStringList &keys();
    // The label of a key, or empty for an unknown one.
    static QString label(const QString &key);
    // ARGB tint of a key; the purple accent for an unknown one.
    static quint32 tint(const QString &key);
    // The key any written form names ("Heart_Chakra", "love", "Third Eye", …), or none.
    static std::optional<QString> normalize(const QString &value);
    // The same for a stored value: none for null or absent; other values as their text.
    static std::optional<QString> normalize(const Json *value);
};

} // namespace qh
