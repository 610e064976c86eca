/*
 * Reads a credit refusal out of a JSON value and words the button that offers the suggested model.
 * Wrong kinds never throw here: parse gives nullopt for what is no refusal, and single fields fall
 * back to empty.
 */
#include "services/ai/credit_refusal.h"
#include "services/ai/events/event_json.h"

namespace qh {

using J = EventJson;

QString CreditRefusal::_s(const Json *value) { return J::trimmedText(value); }

std::optional<double> CreditRefusal::number(const Json *value) {
    if (value && value->is_number()) return value->get<double>();
    bool ok = false;
    const double d = J::text(value).trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return d;
}

std::optional<CreditRefusal> CreditRefusal::parse(const Json *value) {
    if (!value || !value->is_object()) return std::nullopt;
    const Json *m = value;
    // Once a "detail" map is found, the keys beside it are no longer looked at.
    if (const Json *detail = J::at(*m, "detail"); detail && detail->is_object()) m = detail;
    const QString error = _s(J::at(*m, "error"));
    // Only a different error code rejects the map. A missing or blank "error" passes, so hasWords
    // is what tells whether there is a message to show.
    if (!error.isEmpty() && error != QLatin1String("insufficient_credits")) return std::nullopt;
    CreditRefusal r;
    r.message = _s(J::at(*m, "message"));
    if (r.message.isEmpty())
        if (const Json *f = J::at(*m, "failure"); f && f->is_object()) r.message = _s(J::at(*f, "message"));
    r.required = number(J::at(*m, "required"));
    r.available = number(J::at(*m, "available"));
    r.model = _s(J::at(*m, "model"));
    r.modelLabel = _s(J::at(*m, "model_label"));
    if (const Json *s = J::at(*m, "suggestion"); s && s->is_object()) {
        const QString model = _s(J::at(*s, "model"));
        // A suggestion without a model is dropped whole, which lets suggestionButton fall back to
        // the model when the label is empty.
        if (!model.isEmpty()) r.suggestion = Suggestion{number(J::at(*s, "estimated_credits")), _s(J::at(*s, "label")), model};
    }
    return r;
}

QString CreditRefusal::suggestionButton() const {
    if (!suggestion) return {};
    const QString name = suggestion->label.isEmpty() ? suggestion->model : suggestion->label;
    return QStringLiteral("Use ") + name + QStringLiteral(" for this");
}

} // namespace qh
