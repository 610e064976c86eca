/*
 * Builds failures from a code and message, and converts them to and from JSON. One table holds the
 * known codes and their default retryability; the code list, the lookups and the parser all draw
 * on it. Parsing first checks that a value qualifies as a failure, and only then reads its
 * optional fields strictly.
 */
#include "services/agent/loop/failure.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"

namespace qh {

namespace {

struct Row {
    const char *code;
    bool retryable;
};

constexpr Row kTable[] = {
    {"transient", true},       {"rate_limited", true},      {"timeout", true},       {"provider_funds", true},
    {"credits", true},         {"budget", false},           {"model_unavailable", false},
    {"invalid_input", false},  {"content_policy", false},   {"node_offline", true},
    {"editor_unavailable", true}, {"auth", false},          {"cancelled", false},    {"unknown", false},
};

// Matching is exact and case-sensitive; a null result means the code is not in the table.
const Row *rowOf(const QString &code) {
    for (const Row &row : kTable)
        if (code == QLatin1String(row.code)) return &row;
    return nullptr;
}

constexpr qsizetype kMessageLimit = 300;

} // namespace

const QStringList &Failure::codes() {
    static const QStringList list = [] {
        QStringList out;
        for (const Row &row : kTable) out << QString::fromLatin1(row.code);
        return out;
    }();
    return list;
}

bool Failure::isKnownCode(const QString &code) { return rowOf(code) != nullptr; }

// An unlisted code counts as not retryable.
bool Failure::retryableFor(const QString &code) {
    const Row *row = rowOf(code);
    return row && row->retryable;
}

// The code is stored even when the table lacks it, though isKnownCode() then rejects it if the
// JSON form is parsed back.
Failure Failure::of(const QString &code, const QString &message, std::optional<qint64> retryAfterSec) {
    Failure f;
    f.code = code;
    f.retryable = retryableFor(code);
    f.message = message.size() > kMessageLimit ? platform::text::cutUtf16(message, kMessageLimit) : message;
    f.retryAfterSec = retryAfterSec;
    return f;
}

Json Failure::toJson() const {
    Json out = Json::object();
    out["code"] = code.toStdString();
    out["retryable"] = retryable;
    out["message"] = message.toStdString();
    // Unset optional fields are left out rather than written as null.
    if (provider) out["provider"] = provider->toStdString();
    if (retryAfterSec) out["retryAfterSec"] = *retryAfterSec;
    return out;
}

namespace {

// A map whose "code" is a text of the table and whose "message" is text.
bool qualifies(const Json &v) {
    const std::optional<QString> code = json::optString(v, "code");
    return code && json::optString(v, "message") && Failure::isKnownCode(*code);
}

Failure read(const Json &v) {
    Failure f;
    f.code = json::string(v, "code");
    f.message = json::string(v, "message");
    // An explicit boolean overrides the table: "timeout" with retryable false stays false, while
    // without the field it becomes true. The message is not shortened here, unlike in of().
    f.retryable = json::optBool(json::member(v, "retryable")).value_or(Failure::retryableFor(f.code));
    f.provider = json::strictString(json::present(v, "provider"),
                                    [] { throw FailureTypeError("failure provider is not text"); });
    f.retryAfterSec = json::strictClampedInt(json::present(v, "retryAfterSec"),
                                             [] { throw FailureTypeError("failure retryAfterSec is not a number"); });
    return f;
}

} // namespace

// The value itself takes precedence over its "failure" member. No match gives nullopt, but a
// qualifying map with a wrongly typed provider or retryAfterSec throws FailureTypeError, so
// callers must handle both outcomes.
std::optional<Failure> Failure::fromJson(const Json &value) {
    if (qualifies(value)) return read(value);
    if (const Json *inner = json::member(value, "failure"); inner && qualifies(*inner)) return read(*inner);
    return std::nullopt;
}

} // namespace qh
