/*
 * Merges an allow-list of catalogue models into the sheet's JSON options and returns the result as
 * a new array, so the caller's options stay unchanged. Options that are not an array count as an
 * empty list, and with no catalogue the copy goes back as it is.
 */
#include "services/studio/agent_model_options.h"
#include "platform/json_fields.h"

namespace qh {

namespace {

// Catalogue models offered beside the sheet's own agent models.
const QStringList &addedAgentModels() {
    static const QStringList ids{QStringLiteral("google/gemini-3.7-flash")};
    return ids;
}

} // namespace

Json agentModelOptions(const Json &options, const std::optional<QList<StudioModel>> &catalogueAgentModels) {
    Json out = options.is_array() ? options : Json::array();
    if (!catalogueAgentModels) return out;
    for (const StudioModel &model : *catalogueAgentModels) {
        // The catalogue only supplies the label and description. The list above decides which ids
        // may be added.
        if (!addedAgentModels().contains(model.id)) continue;
        const std::string id = model.id.toStdString();
        bool present = false;
        for (const Json &o : out) present = present || json::string(o, "id") == model.id;
        if (present) continue;
        const QString prefix = model.id.section(QLatin1Char('/'), 0, 0) + QLatin1Char('/');
        // With ids p/a, q/b and a new p/c, at ends as 1 and p/c lands between them. Without any p/
        // option it stays at the size, which appends.
        size_t at = out.size();
        for (size_t i = 0; i < out.size(); ++i) {
            if (json::string(out[i], "id").startsWith(prefix)) at = i + 1;
        }
        Json option = {{"id", id}, {"label", model.label.toStdString()}, {"description", model.description.toStdString()},
                       {"tier", "premium"}};
        out.insert(out.begin() + std::ptrdiff_t(at), std::move(option));
    }
    return out;
}

} // namespace qh
