/*
 * Builds failure records and turns them into JSON and back, with one table of codes deciding what
 * is known and what may be retried by default. Reading takes a value only if its code is in that
 * table, while building accepts other codes too.
 */
#include "services/agent/failure.h"
#include "platform/text/text_forms.h"
#include <cmath>

namespace qh {

namespace {

struct Row {
    const char *code;
    bool retryable;
};

// Adding a row makes its code readable by fromJson and listed by codes(), in this order. A code
// without a row counts as not retryable.
constexpr Row kTable[] = {
    {"transient", true},       {"rate_limited", true},      {"timeout", true},       {"provider_funds", true},
    {"credits", true},         {"budget", false},           {"model_unavailable", false},
    {"invalid_input", false},  {"content_policy", false},   {"node_offline", true},
    {"editor_unavailable", true}, {"auth", false},          {"cancelled", false},    {"unknown", false},
};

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

bool Failure::retryableFor(const QString &code) {
    const Row *row = rowOf(code);
    return row && row->retryable;
}

// An unlisted code is kept as given. A message of 301 UTF-16 units is cut, one of 300 stays whole.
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
    if (provider) out["provider"] = provider->toStdString();
    if (retryAfterSec) out["retryAfterSec"] = *retryAfterSec;
    return out;
}

namespace {

// A map whose "code" is a text of the table and whose "message" is text.
bool qualifies(const Json &v) {
    if (!v.is_object()) return false;
    const auto code = v.find("code");
    const auto message = v.find("message");
    if (code == v.end() || message == v.end() || !code->is_string() || !message->is_string()) return false;
    return Failure::isKnownCode(QString::fromStdString(code->get<std::string>()));
}

Failure read(const Json &v) {
    Failure f;
    f.code = QString::fromStdString(v["code"].get<std::string>());
    f.message = QString::fromStdString(v["message"].get<std::string>());
    const auto retryable = v.find("retryable");
    // A boolean in the JSON wins over the table: "budget" with retryable true stays retryable. If
    // it is missing or not a boolean, the table decides.
    f.retryable = retryable != v.end() && retryable->is_boolean() ? retryable->get<bool>() : Failure::retryableFor(f.code);
    if (const auto p = v.find("provider"); p != v.end() && !p->is_null()) {
        // Null counts as absent, but a value of the wrong type throws instead of being dropped.
        if (!p->is_string()) throw FailureTypeError("failure provider is not text");
        f.provider = QString::fromStdString(p->get<std::string>());
    }
    if (const auto r = v.find("retryAfterSec"); r != v.end() && !r->is_null()) {
        if (!r->is_number()) throw FailureTypeError("failure retryAfterSec is not a number");
        // A fraction is cut towards zero, so 2.9 becomes 2.
        f.retryAfterSec = r->is_number_integer() ? r->get<qint64>() : static_cast<qint64>(std::trunc(r->get<double>()));
    }
    return f;
}

} // namespace

std::optional<Failure> Failure::fromJson(const Json &value) {
    if (qualifies(value)) return read(value);
    if (value.is_object()) {
        // The value itself is tried first; the other place looked at is one level down, under
        // "failure".
        if (const auto inner = value.find("failure"); inner != value.end() && qualifies(*inner)) return read(*inner);
    }
    return std::nullopt;
}

} // namespace qh
