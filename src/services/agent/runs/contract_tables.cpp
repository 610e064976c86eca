/*
 * Turns key paths in two built-in JSON documents into words, numbers and flags for the rest of the
 * agent code. A Contract call walks one document with json::path and converts what it finds to
 * text, or to an int through wholeNumber; templates then pass through fillWords. ActivityContract
 * reads the activity document by its own route, activityText, which drops nulls, objects and
 * arrays, and it fills templates with different rules. The two classes can therefore answer
 * differently for the same key. Nothing is cached or changed here beyond the compiled placeholder
 * pattern, so calls may come in any order.
 */
#include "services/agent/runs/contract_tables.h"
#include <algorithm>
#include <limits>
#include "platform/json_fields.h"
#include "platform/text/ecma_regex.h"

namespace qh {

using platform::text::EcmaRegex;

namespace {

// Decimals are cut to their whole part. The documents are constants, so a non-number here is
// a mistake in them, not something a person can cause.
int wholeNumber(const Json *value, int fallback) {
    // An absent value passes the assert and yields the fallback. A present non-number stops a
    // build with asserts on and yields the fallback in one without.
    const std::optional<qint64> n = json::clampedInt(value);
    Q_ASSERT_X(n || !value, "Contract", "a numeric key of the contract holds a non-number");
    if (!n) return fallback;
    // The clamp comes before the cast because a 64-bit value outside int would otherwise change
    // its meaning: 3000000000 becomes 2147483647, not a negative number.
    return int(std::clamp<qint64>(*n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

Json Contract::_map(const Json &value) {
    return value.is_object() ? value : Json::object();
}

// Items keep their order and duplicates, and a null item still takes a place in the list, as text.
QStringList Contract::_list(const Json &value) {
    QStringList out;
    if (!value.is_array()) return out;
    out.reserve(qsizetype(value.size()));
    for (const Json &item : value) out << json::jsonTextWithNull(&item);
    return out;
}

Json Contract::_intent() { return _map(json::valueOf(permissionsDocument(), "intent")); }
Json Contract::_settings() { return _map(json::valueOf(permissionsDocument(), "settings")); }
Json Contract::_taint() { return _map(json::valueOf(permissionsDocument(), "taint")); }

QString Contract::fillWords(const QString &text, const Json &values) {
    // Static, so the pattern is compiled once. Only letters, digits and underscores form a name,
    // so "{first-name}" is never a placeholder.
    static const EcmaRegex placeholder(QStringLiteral("\\{(\\w+)\\}"), EcmaRegex::Global);
    // Text that cannot change skips the pattern. With empty values, placeholders stay visible in
    // the result.
    if (!values.is_object() || values.empty() || !text.contains(QLatin1Char('{'))) return text;
    // With a = "{b}" and b = "x", the text "{a}" becomes "{b}" and stops there, because the
    // callback sees only matches of the original text. ActivityContract::fill would give "x".
    return placeholder.replace(text, [&values](const EcmaRegex::Match &m) {
        const Json *value = json::member(values, toStd(m.captured(1)));
        return value ? json::jsonTextWithNull(value) : m.captured(0);
    });
}

QString Contract::word(const QString &key, const Json &values) {
    return fillWords(json::jsonTextWithNull(json::path(activityDocument(), {"words", toStd(key)})), values);
}

QString Contract::question(const QString &group, const QString &key, const Json &values) {
    return fillWords(json::jsonTextWithNull(json::path(activityDocument(), {"questions", toStd(group), toStd(key)})),
                     values);
}

QString Contract::reviewQuestion(const QString &key, const Json &values) {
    return question(QStringLiteral("review"), key, values);
}

QString Contract::requestKindLabel(const QString &kind) {
    return json::jsonTextWithNull(json::path(activityDocument(), {"requestKinds", toStd(kind), "label"}));
}

QString Contract::platformLabel(const QString &key) {
    return json::jsonTextWithNull(json::path(activityDocument(), {"platformLabels", toStd(key)}));
}

QString Contract::editorNoun(const QString &key) {
    return json::jsonTextWithNull(json::path(activityDocument(), {"eventKinds", "editorWindow", "nouns", toStd(key)}));
}

QString Contract::interactionCardKey(const QString &kind) {
    const Json *card = json::path(activityDocument(), {"eventKinds", "interactionCards", toStd(kind)});
    // Only a missing entry gives "generic"; an entry that is present is returned as its text,
    // whatever it holds.
    return card ? json::jsonTextWithNull(card) : QStringLiteral("generic");
}

int Contract::limit(const QString &key, int fallback) {
    return wholeNumber(json::path(activityDocument(), {"limits", toStd(key)}), fallback);
}

// No value is returned both for a missing key and, with asserts off, for a non-number, so the
// caller has to supply its own share.
std::optional<double> Contract::limitValue() {
    const Json *share = json::path(activityDocument(), {"limits", "bodyMaxPaneShare"});
    if (!share) return std::nullopt;
    Q_ASSERT_X(share->is_number(), "Contract", "a numeric key of the contract holds a non-number");
    return share->is_number() ? std::optional<double>(share->get<double>()) : std::nullopt;
}

// Label and tone are looked up separately: a row with a label but no tone still keeps its label
// and gets "neutral".
Contract::Status Contract::status(const QString &key) {
    const std::string row = toStd(key);
    const Json *tone = json::path(activityDocument(), {"statuses", row, "tone"});
    return {json::jsonTextWithNull(json::path(activityDocument(), {"statuses", row, "label"})),
            tone ? json::jsonTextWithNull(tone) : QStringLiteral("neutral")};
}

QString Contract::inTurn() {
    return json::jsonTextWithNull(json::path(activityDocument(), {"inTurn", "approval"}));
}

std::optional<Contract::CardWords> Contract::_cardWordsIn(const Json &activity, const Json &permissions,
                                                         const QString &kind) {
    // An empty map counts as no entry, so writing {} for a kind in the activity document hands
    // that kind over to the permissions document.
    const auto entryIn = [&kind](const Json &document) -> const Json * {
        const Json *entry = json::path(document, {"cards", toStd(kind)});
        return entry && entry->is_object() && !entry->empty() ? entry : nullptr;
    };
    const Json *entry = entryIn(activity);
    if (!entry) entry = entryIn(permissions);
    if (!entry) return std::nullopt;
    // Both words come from the one chosen entry. If the activity entry has "yes" but no "no", the
    // missing word is not borrowed from the permissions document.
    return CardWords{json::jsonTextWithNull(json::member(*entry, "yes")),
                     json::jsonTextWithNull(json::member(*entry, "no"))};
}

std::optional<Contract::CardWords> Contract::cardWords(const QString &kind) {
    return _cardWordsIn(activityDocument(), permissionsDocument(), kind);
}

QString Contract::modeField() {
    const Json *field = json::path(permissionsDocument(), {"settings", "modeField"});
    return field ? json::jsonTextWithNull(field) : QStringLiteral("mode");
}

QString Contract::settingsSection() {
    return json::jsonTextWithNull(json::path(permissionsDocument(), {"settings", "section"}));
}

// Modes sit directly under "settings", next to "modeField" and "section", so a mode must not take
// either of those names.
QString Contract::modeLabel(const QString &mode) {
    return json::jsonTextWithNull(json::path(permissionsDocument(), {"settings", toStd(mode), "label"}));
}

QString Contract::modeDescription(const QString &mode) {
    return json::jsonTextWithNull(json::path(permissionsDocument(), {"settings", toStd(mode), "description"}));
}

QString Contract::intentEndpoint() {
    return json::jsonTextWithNull(json::path(permissionsDocument(), {"intent", "endpoint"}));
}

QString Contract::intentReplyEndpoint() {
    return json::jsonTextWithNull(json::path(permissionsDocument(), {"intent", "replyEndpoint"}));
}

// The 12 stands in only for a missing key; a stored 0 is returned as 0. The other numeric intent
// accessors follow the same rule.
int Contract::intentMaxMessages() {
    return wholeNumber(json::path(permissionsDocument(), {"intent", "maxMessages"}), 12);
}

int Contract::intentMaxActionChars() {
    return wholeNumber(json::path(permissionsDocument(), {"intent", "maxActionTextChars"}), 200);
}

int Contract::intentMaxMessageChars() {
    return wholeNumber(json::path(permissionsDocument(), {"intent", "maxMessageChars"}), 2000);
}

// Whole seconds only: a stored 2.9 gives 2 seconds and 0.5 gives 0.
std::chrono::seconds Contract::intentTimeout() {
    return std::chrono::seconds(wholeNumber(json::path(permissionsDocument(), {"intent", "timeoutSeconds"}), 6));
}

// Duplicates collapse in the set, and a "tools" value that is not a list gives the empty set, just
// as a missing one does.
QSet<QString> Contract::taintTools() {
    const Json *tools = json::path(permissionsDocument(), {"taint", "tools"});
    const QStringList names = tools ? _list(*tools) : QStringList();
    return QSet<QString>(names.begin(), names.end());
}

QStringList Contract::taintNameFragments() {
    const Json *fragments = json::path(permissionsDocument(), {"taint", "nameFragments"});
    return fragments ? _list(*fragments) : QStringList();
}

QString Contract::taintResultFlag() {
    const Json *flag = json::path(permissionsDocument(), {"taint", "resultFlag"});
    return flag ? json::jsonTextWithNull(flag) : QStringLiteral("untrusted");
}

// The tool name is trimmed but otherwise matched exactly, case included. The tool's "class" must
// equal the word under "spend", and a "by" entry on the tool rules it out.
bool Contract::isNamedSpend(const QString &tool) {
    const Json &permissions = permissionsDocument();
    const std::string name = toStd(tool.trimmed());
    const QString within = json::jsonTextWithNull(json::path(permissions, {"spend", "withinAllowance"}));
    // Without this check, an empty allowance word would equal the class of a tool whose class text
    // is also empty, and that tool would count as a named spend.
    if (within.isEmpty()) return false;
    return json::jsonTextWithNull(json::path(permissions, {"tools", name, "class"})) == within &&
           !json::path(permissions, {"tools", name, "by"});
}

namespace {
// The path holds views, not copies. Callers pass toStd temporaries, which live until the end of
// the calling expression, so the path must be used during the call and never stored.
QString activityText(std::initializer_list<std::string_view> path) {
    const Json *v = json::path(Contract::activityDocument(), path);
    // Numbers and booleans pass on to json::text; a null gives empty text here, whereas
    // Contract::word would show it as text.
    if (!v || v->is_null() || v->is_object() || v->is_array()) return {};
    return json::text(v);
}
} // namespace

QString ActivityContract::requestKind(const QString &name) {
    return activityText({"requestKinds", toStd(name), "label"});
}
QString ActivityContract::word(const QString &key) { return activityText({"words", toStd(key)}); }
QString ActivityContract::status(const QString &key) { return activityText({"statuses", toStd(key), "label"}); }
QString ActivityContract::group(const QString &groupKey, const QString &field) {
    const Json *groups = json::member(Contract::activityDocument(), "groups");
    if (!groups || !groups->is_array()) return {};
    for (const Json &entry : *groups) {
        if (!entry.is_object()) continue;
        // The first entry with this key decides. If it lacks the field, the answer is empty, even
        // when a later entry repeats the key and has it.
        if (json::jsonTextWithNull(json::member(entry, "key")) != groupKey) continue;
        const Json *v = json::member(entry, toStd(field));
        if (!v || v->is_null() || v->is_object() || v->is_array()) return {};
        return json::text(v);
    }
    return {};
}

QString ActivityContract::say(const QString &key, const Json &values) { return fill(word(key), values); }

// Each replacement runs over the result of the one before: with a = "{b}" followed by b = "x", the
// text "{a}" turns into "{b}" and then "x".
QString ActivityContract::fill(const QString &text, const Json &values) {
    if (!values.is_object()) return text;
    QString out = text;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QString name = QLatin1Char('{') + QString::fromStdString(it.key()) + QLatin1Char('}');
        out.replace(name, it.value().is_null() ? QString() : json::jsonTextWithNull(&it.value()));
    }
    return out;
}

QString ActivityContract::device(const QString &key) { return activityText({"devices", toStd(key)}); }
QString ActivityContract::inTurn(const QString &kind) { return activityText({"inTurn", toStd(kind)}); }
QString ActivityContract::editorNoun(const QString &key) {
    return activityText({"eventKinds", "editorWindow", "nouns", toStd(key)});
}

// " Board " gives "board"; an empty or unknown id gives "video", so the result can be used
// directly as an editorNoun key.
QString ActivityContract::editorKey(const QString &editorAgentId) {
    const QString key = editorAgentId.trimmed().toLower();
    if (key == QLatin1String("board") || key == QLatin1String("image") || key == QLatin1String("music")) return key;
    return QStringLiteral("video");
}

// Since 0 also means missing, requestTitle and countLabel take it as "no cap" and test max > 0
// before applying it.
int ActivityContract::limit(const QString &key) {
    const Json *v = json::path(Contract::activityDocument(), {"limits", toStd(key)});
    if (!v || !v->is_number()) return 0;
    return int(json::truncatedInt(v).value_or(0));
}

QString ActivityContract::requestTitle(const QString &text) {
    QString out = text.trimmed();
    const int max = limit(QStringLiteral("titleMaxChars"));
    if (max > 0 && out.size() > max) {
        // One place is kept for the ellipsis. With a cap of 7, "hello wide" is cut to "hello ",
        // loses its trailing space and ends as "Hello…", within the cap.
        out = out.left(max - 1);
        while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
        out += QStringLiteral("…");
    }
    if (out.isEmpty()) return out;
    return out.left(1).toUpper() + out.mid(1);
}

// Stricter than activityText: only a string counts, so a number stored as a question gives empty
// text.
QString ActivityContract::question(const QString &group, const QString &key) {
    const Json *groupMap = json::object(json::path(Contract::activityDocument(), {"questions", toStd(group)}));
    if (!groupMap) return {};
    const Json *v = json::member(*groupMap, toStd(key));
    return v && v->is_string() ? json::string(v) : QString();
}

// With countMax 9, 9 gives "9" and 10 gives the "countOver" word filled with n = 9, the cap and
// not the real count. Without a cap the plain number is shown.
QString ActivityContract::countLabel(int n) {
    if (n < 1) return {};
    const int max = limit(QStringLiteral("countMax"));
    if (max > 0 && n > max) return say(QStringLiteral("countOver"), Json{{"n", max}});
    return QString::number(n);
}

bool ActivityContract::eventIsOffBoard(const QString &reviewId) {
    // Only the id is lower-cased; prefixes are compared as stored, so one containing capitals
    // would never match.
    const QString id = reviewId.toLower();
    const Json *prefixes = json::path(Contract::activityDocument(), {"eventKinds", "reviewIdPrefix"});
    if (!prefixes || !prefixes->is_object()) return false;
    QString longest;
    QString kind;
    // Stored order; a later prefix wins only when strictly longer.
    for (auto it = prefixes->begin(); it != prefixes->end(); ++it) {
        const QString prefix = QString::fromStdString(it.key());
        // A null kind means no prefix has matched yet, so the first match is taken whatever its
        // length. For id "A-B-7", prefix "a-b-" beats "a-" in either order.
        if (!id.startsWith(prefix) || (!kind.isNull() && prefix.size() <= longest.size())) continue;
        longest = prefix;
        // A non-string value becomes empty but not null text, so the match still counts and keeps
        // shorter prefixes from deciding.
        kind = it.value().is_string() ? QString::fromStdString(it.value().get<std::string>()) : QStringLiteral("");
    }
    // With no matching prefix kind is still null, which differs from "none", so the event stays on
    // the board.
    return kind == QLatin1String("none");
}

} // namespace qh
