/*
 * Converts agent profiles to and from their stored documents and supplies the built-in ones.
 * Reading is tolerant: a field of the wrong type falls back to a default or to none instead of
 * failing the whole profile. The id is not part of the map, so the caller passes it to fromDoc
 * separately. Scope lists keep the difference between none and empty in both directions, because
 * the allows checks depend on it.
 */
#include "services/agent/runs/agent_profile.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

// Any scalar in its text form; lists of ids were sometimes written with numbers.
QString profileElementText(const cloud::CloudValue &v) {
    switch (v.type()) {
    case cloud::CloudValue::Type::String: return v.toString();
    case cloud::CloudValue::Type::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case cloud::CloudValue::Type::Integer: return QString::number(v.toInt());
    case cloud::CloudValue::Type::Double: return QString::number(v.toDouble());
    case cloud::CloudValue::Type::Null: return QStringLiteral("null");
    default: return v.toString();
    }
}

std::optional<QStringList> profileList(const cloud::CloudMap &data, const QString &key) {
    const cloud::CloudValue *v = data.find(key);
    // None and an empty list must stay apart here: none lifts the restriction, while an empty
    // array allows nothing.
    if (!v || !v->isArray()) return std::nullopt;
    QStringList out;
    for (const cloud::CloudValue &e : v->toArray()) out << profileElementText(e);
    return out;
}

std::optional<QString> profileNonBlank(const cloud::CloudMap &data, const QString &key) {
    const cloud::CloudValue *v = data.find(key);
    if (!v || v->type() != cloud::CloudValue::Type::String) return std::nullopt;
    const QString text = v->toString().trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

cloud::CloudValue profileListValue(const QStringList &list) {
    cloud::CloudArray out;
    out.reserve(list.size());
    for (const QString &s : list) out.emplace_back(s);
    return cloud::CloudValue(std::move(out));
}

} // namespace

QString AgentProfile::readName(const QString &stored) {
    const QString name = stored.trimmed();
    // Compared after trimming and with case, so " Your AI Assistant " becomes the default while
    // "your ai assistant" stays as typed.
    if (name.isEmpty() || name == QLatin1String("Your AI Assistant")) return QString::fromLatin1(DefaultName);
    return name;
}

AgentProfile AgentProfile::fromDoc(const QString &id, const cloud::CloudMap &data) {
    AgentProfile p;
    p.id = id;
    const cloud::CloudValue *name = data.find(QStringLiteral("name"));
    // A name that is not a string is passed on as an empty one, so the blank rule in readName
    // supplies the default.
    p.name = readName(name && name->type() == cloud::CloudValue::Type::String ? name->toString() : QString());
    p.imageUrl = profileNonBlank(data, QStringLiteral("imageUrl"));
    const cloud::CloudValue *primary = data.find(QStringLiteral("isPrimary"));
    // Only a stored boolean counts: the text "true" or the number 1 reads as not primary.
    p.isPrimary = primary && primary->type() == cloud::CloudValue::Type::Bool && primary->toBool();
    const cloud::CloudValue *kind = data.find(QStringLiteral("kind"));
    const bool object = kind && kind->type() == cloud::CloudValue::Type::String &&
                        kind->toString().trimmed() == QLatin1String("object");
    // Whatever is stored, the kind comes out as one of these two values, so isObject can compare
    // exactly.
    p.kind = object ? QStringLiteral("object") : QStringLiteral("personal");
    p.tools = profileList(data, QStringLiteral("tools"));
    p.mcpApps = profileList(data, QStringLiteral("mcpApps"));
    p.skills = profileList(data, QStringLiteral("skills"));
    p.tagline = profileNonBlank(data, QStringLiteral("tagline"));
    p.systemPrompt = profileNonBlank(data, QStringLiteral("systemPrompt"));
    return p;
}

cloud::CloudMap AgentProfile::toMap() const {
    cloud::CloudMap m;
    m.insert(QStringLiteral("name"), name);
    // This key is written even when there is no image, unlike the optional fields below, which
    // then leave no key at all.
    m.insert(QStringLiteral("imageUrl"), imageUrl ? cloud::CloudValue(imageUrl->trimmed()) : cloud::CloudValue());
    m.insert(QStringLiteral("isPrimary"), isPrimary);
    m.insert(QStringLiteral("kind"), kind);
    // A scope of none must leave no key. Writing an empty array for it would read back as "nothing
    // allowed" instead of "everything allowed".
    if (tools) m.insert(QStringLiteral("tools"), profileListValue(*tools));
    if (mcpApps) m.insert(QStringLiteral("mcpApps"), profileListValue(*mcpApps));
    if (skills) m.insert(QStringLiteral("skills"), profileListValue(*skills));
    if (systemPrompt) m.insert(QStringLiteral("systemPrompt"), *systemPrompt);
    if (tagline) m.insert(QStringLiteral("tagline"), *tagline);
    return m;
}

AgentProfile AgentProfile::defaultPrimary() {
    // The scope lists stay none, so the primary may use every tool, app and skill.
    return AgentProfile{.id = QStringLiteral("primary"), .name = QString::fromLatin1(DefaultName), .isPrimary = true};
}

std::optional<AgentProfile> AgentProfile::objectAgent(const QString &id) {
    static const struct {
        const char *id;
        const char *name;
    } kAgents[] = {{"video", "Video agent"}, {"music", "Music agent"}, {"board", "Board agent"}, {"image", "Image agent"}};
    // The id must match exactly. An agent found here has no scope lists either, and an unknown id
    // gives none.
    for (const auto &a : kAgents) {
        if (id == QLatin1String(a.id))
            return AgentProfile{.id = id, .name = QString::fromLatin1(a.name), .kind = QStringLiteral("object")};
    }
    return std::nullopt;
}

} // namespace qh
