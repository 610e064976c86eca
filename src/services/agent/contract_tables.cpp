#include "services/agent/contract_tables.h"
#include <cmath>
#include <limits>
#include "platform/text/ecma_regex.h"

namespace qh {

using platform::text::EcmaRegex;

namespace {

// The value under key in a map; null when the map is not a map or has no such key.
const Json *at(const Json &map, const char *key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

const Json *at(const Json &map, const QString &key) {
    return at(map, key.toStdString().c_str());
}

QString textForm(const Json &value) {
    if (value.is_string()) return fromStd(value.get<std::string>());
    return QString::fromUtf8(dumpJson(value));
}

// Text of a value that may be missing: the empty text then.
QString textOf(const Json *value) {
    return value ? textForm(*value) : QString();
}

// Decimals are cut to their whole part. The documents are constants, so a non-number here is
// a mistake in them, not something a person can cause.
int wholeNumber(const Json *value, int fallback) {
    if (!value) return fallback;
    if (value->is_number_integer()) {
        const auto n = value->get<std::int64_t>();
        if (n > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
        if (n < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
        return int(n);
    }
    if (value->is_number_float()) {
        const double d = std::trunc(value->get<double>());
        if (!std::isfinite(d)) return fallback;
        if (d >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
        if (d <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
        return int(d);
    }
    Q_ASSERT_X(false, "Contract", "a numeric key of the contract holds a non-number");
    return fallback;
}

const Json &emptyMap() {
    static const Json empty = Json::object();
    return empty;
}

// The map under key of a document, or the empty map.
const Json &section(const Json &document, const char *key) {
    const Json *value = at(document, key);
    return value && value->is_object() ? *value : emptyMap();
}

} // namespace

Json Contract::_map(const Json &value) {
    return value.is_object() ? value : Json::object();
}

QStringList Contract::_list(const Json &value) {
    QStringList out;
    if (!value.is_array()) return out;
    out.reserve(qsizetype(value.size()));
    for (const Json &item : value) out << textForm(item);
    return out;
}

Json Contract::_intent() { return section(permissionsDocument(), "intent"); }
Json Contract::_settings() { return section(permissionsDocument(), "settings"); }
Json Contract::_taint() { return section(permissionsDocument(), "taint"); }

QString Contract::fillWords(const QString &text, const Json &values) {
    static const EcmaRegex placeholder(QStringLiteral("\\{(\\w+)\\}"), EcmaRegex::Global);
    if (!values.is_object() || values.empty() || !text.contains(QLatin1Char('{'))) return text;
    return placeholder.replace(text, [&values](const EcmaRegex::Match &m) {
        const Json *value = at(values, m.captured(1));
        return value ? textForm(*value) : m.captured(0);
    });
}

QString Contract::word(const QString &key, const Json &values) {
    return fillWords(textOf(at(section(activityDocument(), "words"), key)), values);
}

Contract::Status Contract::status(const QString &key) {
    const Json *entry = at(section(activityDocument(), "statuses"), key);
    const Json &row = entry && entry->is_object() ? *entry : emptyMap();
    const Json *tone = at(row, "tone");
    return {textOf(at(row, "label")), tone ? textForm(*tone) : QStringLiteral("neutral")};
}

QString Contract::inTurn() {
    return textOf(at(section(activityDocument(), "inTurn"), "approval"));
}

std::optional<Contract::CardWords> Contract::_cardWordsIn(const Json &activity, const Json &permissions,
                                                         const QString &kind) {
    const auto entryIn = [&kind](const Json &document) -> const Json * {
        const Json *entry = at(section(document, "cards"), kind);
        return entry && entry->is_object() && !entry->empty() ? entry : nullptr;
    };
    const Json *entry = entryIn(activity);
    if (!entry) entry = entryIn(permissions);
    if (!entry) return std::nullopt;
    return CardWords{textOf(at(*entry, "yes")), textOf(at(*entry, "no"))};
}

std::optional<Contract::CardWords> Contract::cardWords(const QString &kind) {
    return _cardWordsIn(activityDocument(), permissionsDocument(), kind);
}

QString Contract::modeField() {
    const Json *field = at(section(permissionsDocument(), "settings"), "modeField");
    return field ? textForm(*field) : QStringLiteral("mode");
}

QString Contract::settingsSection() {
    return textOf(at(section(permissionsDocument(), "settings"), "section"));
}

QString Contract::modeLabel(const QString &mode) {
    const Json *entry = at(section(permissionsDocument(), "settings"), mode);
    return entry ? textOf(at(*entry, "label")) : QString();
}

QString Contract::modeDescription(const QString &mode) {
    const Json *entry = at(section(permissionsDocument(), "settings"), mode);
    return entry ? textOf(at(*entry, "description")) : QString();
}

QString Contract::intentEndpoint() {
    return textOf(at(section(permissionsDocument(), "intent"), "endpoint"));
}

QString Contract::intentReplyEndpoint() {
    return textOf(at(section(permissionsDocument(), "intent"), "replyEndpoint"));
}

int Contract::intentMaxMessages() {
    return wholeNumber(at(section(permissionsDocument(), "intent"), "maxMessages"), 12);
}

int Contract::intentMaxActionChars() {
    return wholeNumber(at(section(permissionsDocument(), "intent"), "maxActionTextChars"), 200);
}

std::chrono::seconds Contract::intentTimeout() {
    return std::chrono::seconds(wholeNumber(at(section(permissionsDocument(), "intent"), "timeoutSeconds"), 6));
}

QSet<QString> Contract::taintTools() {
    const Json *tools = at(section(permissionsDocument(), "taint"), "tools");
    const QStringList names = tools ? _list(*tools) : QStringList();
    return QSet<QString>(names.begin(), names.end());
}

QStringList Contract::taintNameFragments() {
    const Json *fragments = at(section(permissionsDocument(), "taint"), "nameFragments");
    return fragments ? _list(*fragments) : QStringList();
}

QString Contract::taintResultFlag() {
    const Json *flag = at(section(permissionsDocument(), "taint"), "resultFlag");
    return flag ? textForm(*flag) : QStringLiteral("untrusted");
}

bool Contract::isNamedSpend(const QString &tool) {
    const Json &permissions = permissionsDocument();
    const Json *found = at(section(permissions, "tools"), tool.trimmed());
    const Json &entry = found && found->is_object() ? *found : emptyMap();
    const QString within = textOf(at(section(permissions, "spend"), "withinAllowance"));
    if (within.isEmpty()) return false;
    return textOf(at(entry, "class")) == within && !at(entry, "by");
}

} // namespace qh
