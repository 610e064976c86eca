/*
 * Turns the stored life model into one bounded block of text for the agent's prompt. Sections come
 * in a fixed order, and their values pass through helpers that flatten whitespace, cut long text
 * and skip items with nothing usable. A section without lines leaves no title behind, and a model
 * without any usable part gives an empty string instead of a bare heading.
 */
#include "server/life_model/life_context.h"

#include <QHash>
#include <QStringList>
#include <functional>
#include "platform/json_fields.h"

namespace qh::server {

namespace {

// Collapsing whitespace also removes line breaks, so a stored value can't break out of its bullet
// or start a heading. The ellipsis counts toward the limit: at 300, a longer text keeps at most
// 299 characters plus the mark.
QString cut(const QString &text, int limit) {
    const QString t = text.simplified();
    return t.size() > limit ? t.left(limit - 1).trimmed() + QStringLiteral("…") : t;
}

QString field(const Json &map, const char *key) { return cut(json::string(map, key), LifeContext::MostItemLength); }

// One bullet per usable item, at most MostPerList of them.
QStringList bullets(const Json &model, const char *key, const std::function<QString(const Json &)> &line) {
    QStringList out;
    const Json *list = json::array(json::member(model, key));
    if (!list) return out;
    for (const Json &item : *list) {
        // The limit counts bullets written, not items looked at, so unusable items take no place.
        if (out.size() >= LifeContext::MostPerList) break;
        if (!item.is_object()) continue;
        const QString text = line(item);
        if (!text.isEmpty()) out << QStringLiteral("- ") + text;
    }
    return out;
}

// "Main (detail)", leaving out what is empty.
QString withDetail(const QString &main, const QString &detail) {
    if (main.isEmpty()) return {};
    return detail.isEmpty() ? main : main + QStringLiteral(" (") + detail + u')';
}

// An unknown key gives an empty name, and text() then skips that area.
QString areaName(const QString &key) {
    static const QHash<QString, QString> names{
        {QStringLiteral("work_mission"), QStringLiteral("Work and mission")},
        {QStringLiteral("people_love"), QStringLiteral("People and love")},
        {QStringLiteral("health_body"), QStringLiteral("Health and body")},
        {QStringLiteral("money"), QStringLiteral("Money")},
        {QStringLiteral("inner_life"), QStringLiteral("Inner life")},
        {QStringLiteral("creative_expression"), QStringLiteral("Creative expression")},
        {QStringLiteral("play_lifestyle"), QStringLiteral("Play and lifestyle")},
    };
    return names.value(key);
}

} // namespace

QString LifeContext::text(const Json &model) {
    if (!model.is_object()) return {};
    QStringList parts;
    const auto section = [&parts](const QString &title, const QStringList &lines) {
        if (!lines.isEmpty()) parts << title + u'\n' + lines.join(u'\n');
    };
    if (const QString identity = cut(json::string(model, "identity"), MostItemLength * 2); !identity.isEmpty())
        parts << QStringLiteral("Who they are: ") + identity;

    QStringList areas;
    if (const Json *given = json::object(json::member(model, "areas")))
        for (const auto &[key, area] : given->items()) {
            const QString label = areaName(QString::fromStdString(key));
            const QString summary = area.is_object() ? field(area, "summary") : QString();
            // An area needs both a known name and a summary; the trend alone is not enough, but a
            // missing trend just drops the brackets.
            if (label.isEmpty() || summary.isEmpty() || areas.size() >= MostPerList) continue;
            areas << QStringLiteral("- ") + withDetail(label, field(area, "trend")) + QStringLiteral(": ") + summary;
        }
    section(QStringLiteral("Areas of their life:"), areas);
    // Truths the person told the app to forget stay out.
    section(QStringLiteral("What holds true:"), bullets(model, "truths", [](const Json &t) {
                return json::member(t, "invalid_at") ? QString() : field(t, "text");
            }));
    section(QStringLiteral("People in their life:"), bullets(model, "people", [](const Json &p) {
                const QString who = withDetail(field(p, "name"), field(p, "relation"));
                const QString dynamic = field(p, "dynamic");
                // Without a name withDetail gives nothing, so the person is left out even when a
                // dynamic is stored. With all three fields the line reads "name (relation):
                // dynamic".
                return who.isEmpty() || dynamic.isEmpty() ? who : who + QStringLiteral(": ") + dynamic;
            }));
    section(QStringLiteral("What is going on:"), bullets(model, "threads", [](const Json &t) {
                const QString title = withDetail(field(t, "title"), field(t, "status"));
                const QString arc = field(t, "arc");
                return title.isEmpty() || arc.isEmpty() ? title : title + QStringLiteral(": ") + arc;
            }));
    section(QStringLiteral("Patterns noticed:"), bullets(model, "insights", [](const Json &i) { return field(i, "text"); }));
    if (parts.isEmpty()) return {};

    // The text opens with a blank line so that it can be added straight after other prompt text.
    QString text = QStringLiteral("\n\n## WHAT YOU KNOW ABOUT THEM\nLearned from their journal. Their own words in this chat outrank it; when something "
                                  "here may be out of date, ask rather than assume. Never recite it back unasked.\n") +
                   parts.join(QStringLiteral("\n"));
    // The last bound covers the heading too. It cuts from the end, so the patterns go first and
    // the identity stays longest.
    if (text.size() > MostLength) text = text.left(MostLength - 1).trimmed() + QStringLiteral("…");
    return text;
}

} // namespace qh::server
