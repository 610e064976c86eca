#include "services/agent/loop/model_context.h"
#include "platform/json_fields.h"
#include "platform/registry/process_instance.h"

#include <QHash>
#include <atomic>
#include <cmath>
#include "platform/text/text_forms.h"

namespace qh {

namespace {

std::atomic<quint64> learntVersion{1};

// What the model list said of each model, for the rest of the process. A cleared registry
// drops it, which kept budgets must see as a change too.
struct LearnedModelWindows {
    LearnedModelWindows() { ++learntVersion; }
    ~LearnedModelWindows() { ++learntVersion; }
    QHash<QString, qint64> tokens;
    QHash<QString, double> scales;
};

QHash<QString, qint64> &tokensMap() { return platform::processInstance<LearnedModelWindows>().tokens; }

QHash<QString, double> &scalesMap() { return platform::processInstance<LearnedModelWindows>().scales; }

std::optional<qint64> lengthOf(const Json *value) {
    if (value && value->is_number_integer()) return value->get<qint64>();
    if (value && value->is_number_float()) {
        const double d = value->get<double>();
        if (!std::isfinite(d) || std::fabs(d) > 9.0e18) return std::nullopt;
        return static_cast<qint64>(std::trunc(d));
    }
    bool ok = false;
    const qint64 parsed = json::text(value).trimmed().toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return parsed;
}

std::optional<double> scaleFrom(const Json *value) {
    if (value && value->is_number()) return value->get<double>();
    bool ok = false;
    const double parsed = json::text(value).trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return parsed;
}

} // namespace

void ModelContext::learn(const Json &models) {
    if (!models.is_array()) return;
    for (const Json &entry : models) {
        if (!entry.is_object()) continue;
        // A null id reads "null", as its default text form says.
        const Json *idValue = json::member(entry, "id");
        const QString id = idValue ? platform::text::defaultText(*idValue).trimmed() : QString();
        if (id.isEmpty()) continue;
        const auto length = lengthOf(json::firstMember(entry, {"context_length", "contextLength", "context_window"}));
        if (length && *length > 0) tokensMap().insert(id, *length);
        const Json *scaleValue = json::firstMember(entry, {"window_scale", "windowScale"});
        if (scaleValue) {
            const auto scale = scaleFrom(scaleValue);
            if (scale && std::isfinite(*scale) && *scale > 0) scalesMap().insert(id, *scale);
        }
    }
    ++learntVersion;
}

std::optional<qint64> ModelContext::of(const QString &modelId) {
    auto it = tokensMap().constFind(modelId.trimmed());
    if (it == tokensMap().constEnd()) return std::nullopt;
    return *it;
}

std::optional<double> ModelContext::scaleOf(const QString &modelId) {
    auto it = scalesMap().constFind(modelId.trimmed());
    if (it == scalesMap().constEnd()) return std::nullopt;
    return *it;
}

ContextBudget ModelContext::budgetFor(const QString &modelId) {
    if (const auto scale = scaleOf(modelId)) return ContextBudget::scaled(*scale);
    return ContextBudget::forModel(of(modelId));
}

quint64 ModelContext::version() { return learntVersion.load(std::memory_order_acquire); }

const ContextBudget &ModelContext::KeptBudget::of(const QString &modelId) {
    // Read before the lookup: a learn during it leaves the kept version behind, not ahead.
    const quint64 now = version();
    if (now != _version || modelId != _model) {
        _budget = budgetFor(modelId);
        _model = modelId;
        _version = now;
    }
    return _budget;
}

} // namespace qh
