/*
 * One table holds the key, label and tint of each energy, and every lookup walks it from the top.
 * normalize() maps loose spellings to a key, while label() and tint() compare the key exactly.
 * Text from outside therefore goes through normalize() first: label("Heart") is empty,
 * label("heart") is "Love".
 */
#include "services/story/story_energy.h"

#include "platform/text/text_forms.h"

namespace qh {

namespace {

struct Energy {
    const char *key;
    const char *label;
    quint32 tint;
};

// The row order is the order keys() returns. normalize() lowers its input before comparing, so a
// key must be written in lower case to be found.
constexpr Energy kEnergies[] = {
    {"root", "Primal", 0xFFF44336},  {"sacral", "Creative", 0xFFFF9800},     {"solar", "Power", 0xFFFFEB3B},
    {"heart", "Love", 0xFF4CAF50},   {"throat", "Truth", 0xFF2196F3},        {"mind", "Perception", 0xFF3F51B5},
    {"crown", "Enlightenment", 0xFF9C27B0},
};
constexpr quint32 kUnknownTint = 0xFFE040FB;

const Energy *find(const QString &key) {
    for (const Energy &e : kEnergies)
        if (key == QLatin1String(e.key)) return &e;
    return nullptr;
}

} // namespace

const QStringList &StoryEnergy::keys() {
    // Built on the first call and kept, so the returned reference stays good for later use.
    static const QStringList all = [] {
        QStringList list;
        for (const Energy &e : kEnergies) list << QString::fromLatin1(e.key);
        return list;
    }();
    return all;
}

QString StoryEnergy::label(const QString &key) {
    const Energy *e = find(key);
    return e ? QString::fromLatin1(e->label) : QString();
}

quint32 StoryEnergy::tint(const QString &key) {
    const Energy *e = find(key);
    return e ? e->tint : kUnknownTint;
}

std::optional<QString> StoryEnergy::normalize(const QString &value) {
    // "Heart_Chakra" becomes "heart chakra" and matches the heart row below.
    const QString text = value.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char(' '));
    if (text.isEmpty()) return std::nullopt;
    for (const Energy &e : kEnergies) {
        const QString key = QString::fromLatin1(e.key);
        const QString label = QString::fromLatin1(e.label).toLower();
        if (text == key || text == key + QLatin1String(" center") || text == key + QLatin1String("chakra")
            || text == key + QLatin1String(" chakra") || text == label || text == label + QLatin1String(" frequency"))
            return key;
    }
    // Unlike the exact forms above, these two match anywhere in the text: "my third eye" gives
    // "mind".
    if (text.contains(QLatin1String("solar plexus"))) return QStringLiteral("solar");
    if (text.contains(QLatin1String("third eye"))) return QStringLiteral("mind");
    return std::nullopt;
}

std::optional<QString> StoryEnergy::normalize(const Json *value) {
    if (!value || value->is_null()) return std::nullopt;
    return normalize(platform::text::defaultText(*value));
}

} // namespace qh
