/*
 * Keeps the chosen model, the offered models and a table of reasoning efforts by model id, and
 * saves the user's choices. load() reads the stored choices before it asks the service for models,
 * because the service's default only fills a selection that is still empty. Questions about
 * efforts go through effectiveModelId() and that model's entry, so they follow both the selection
 * and the fetched list. A choice takes effect in memory and by signal first; saving comes after,
 * and a failed save is only logged.
 */
#include "features/agent_chat/controller/chat_model_settings.h"

#include <QDebug>
#include <QPointer>
#include "platform/json_fields.h"
#include "services/agent/loop/model_context.h"
#include "services/chat/search_agent_service.h"
#include "services/storage/reasoning_effort.h"
#include "services/storage/storage_prefs.h"

namespace qh {

ChatModelSettings::ChatModelSettings(std::shared_ptr<SearchAgentService> service, QObject *parent)
    : QObject(parent), _service(std::move(service)) {}

void ChatModelSettings::_setSelected(const QString &modelId) {
    if (_selectedAiModel == modelId) return;
    _selectedAiModel = modelId;
    emit selectedAiModelChanged();
}

QString ChatModelSettings::effectiveModelId() const {
    const QString selected = _selectedAiModel;
    return selected.isEmpty() ? QStringLiteral("auto") : selected;
}

std::optional<Json> ChatModelSettings::modelEntry(const QString &modelId) const {
    for (const Json &entry : _availableModels)
        if (json::string(entry, "id") == modelId) return entry;
    return std::nullopt;
}

QStringList ChatModelSettings::reasoningEffortOptions() const {
    // Until the list is fetched, or for an id it lacks, there is no entry and so no options.
    const auto entry = modelEntry(effectiveModelId());
    if (!entry) return {};
    return QStringList(reasoningEffortsOf(&*entry));
}

std::optional<QString> ChatModelSettings::reasoningEffortDefault() const {
    const auto entry = modelEntry(effectiveModelId());
    if (!entry) return std::nullopt;
    const auto level = defaultReasoningEffortOf(&*entry);
    // A default that is not among the model's own options counts as none, so callers never get a
    // level the model does not offer.
    if (!level || !reasoningEffortOptions().contains(*level)) return std::nullopt;
    return level;
}

Json ChatModelSettings::_storedEffortOfModel() const {
    // Keyed by the effective id, so an empty selection and an explicit "auto" share one stored
    // effort.
    return json::valueOf(_reasoningEfforts, effectiveModelId().toStdString());
}

std::optional<QString> ChatModelSettings::selectedReasoningEffort() const {
    const auto def = reasoningEffortDefault();
    return reasoningEffortToSend(_storedEffortOfModel(), def ? Json(def->toStdString()) : Json(), reasoningEffortOptions());
}

std::optional<QString> ChatModelSettings::shownReasoningEffort() const {
    const auto def = reasoningEffortDefault();
    return reasoningEffortShown(_storedEffortOfModel(), def ? Json(def->toStdString()) : Json(), reasoningEffortOptions());
}

QString ChatModelSettings::selectedModelLabel() const {
    const QString selected = _selectedAiModel;
    if (const auto entry = modelEntry(selected)) {
        const QString label = json::string(*entry, "label");
        return label.isEmpty() ? QStringLiteral("Auto") : label;
    }
    // A selected model that the list lacks, for instance before the first fetch, shows its bare
    // id.
    if (!selected.isEmpty() && selected != QLatin1String("auto")) return selected;
    return QStringLiteral("Auto");
}

QCoro::Task<> ChatModelSettings::selectAiModel(QString modelId) {
    _setSelected(modelId);
    try {
        co_await StoragePrefs::saveSelectedAiModel(modelId);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] saving the model failed:" << e.what();
    }
}

QCoro::Task<> ChatModelSettings::selectReasoningEffort(std::optional<QString> level) {
    const QString model = effectiveModelId();
    // Picking the default is kept as no choice: if the default is "medium", picking "medium"
    // erases the model's entry, just as passing nullopt does.
    if (level && reasoningEffortDefault() == level) level.reset();
    if (model.isEmpty()) co_return;
    Json efforts = _reasoningEfforts;
    if (!efforts.is_object()) efforts = Json::object();
    if (level) efforts[model.toStdString()] = level->toStdString();
    else efforts.erase(model.toStdString());
    _reasoningEfforts = efforts;
    emit reasoningEffortsChanged();
    try {
        co_await StoragePrefs::saveReasoningEffort(model, level);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] saving the effort failed:" << e.what();
    }
}

QCoro::Task<> ChatModelSettings::refreshAvailableModels() {
    // This object can be destroyed while the request is pending; self is null then, and no member
    // may be touched after the await.
    QPointer<ChatModelSettings> self(this);
    try {
        // The local copy keeps the service alive through the request even if this object goes
        // first.
        const std::shared_ptr<SearchAgentService> service = _service;
        auto fetching = service->fetchModels();
        const std::optional<Json> answer = co_await std::move(fetching);
        if (!self || !answer) co_return;
        QList<Json> models;
        if (const Json *list = json::member(*answer, "models"); list && list->is_array())
            for (const Json &m : *list)
                if (m.is_object()) models.append(m);
        // An answer without usable models leaves the previous list in place, while its default is
        // still read below.
        if (!models.isEmpty()) {
            _availableModels = models;
            emit availableModelsChanged();
        }
        Json table = Json::array();
        for (const Json &m : models) table.push_back(m);
        ModelContext::learn(table);
        const QString def = json::text(json::member(*answer, "default")).trimmed();
        if (!def.isEmpty()) _defaultModelId = def;
        // Fills only an empty selection, so a stored or picked model is kept. The adopted default
        // is not written to storage.
        if (_selectedAiModel.isEmpty() && !_defaultModelId.isEmpty()) _setSelected(_defaultModelId);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] refreshing the models failed:" << e.what();
    }
}

QCoro::Task<> ChatModelSettings::load() {
    QPointer<ChatModelSettings> self(this);
    try {
        auto reading = StoragePrefs::getSelectedAiModel();
        const std::optional<QString> stored = co_await std::move(reading);
        if (!self) co_return;
        if (stored && !stored->isEmpty()) _setSelected(*stored);
    } catch (...) {
    }
    // The second read has its own try, so a failure reading the model stops neither the efforts
    // nor the refresh.
    try {
        auto reading = StoragePrefs::getReasoningEfforts();
        const Json efforts = co_await std::move(reading);
        if (!self) co_return;
        _reasoningEfforts = efforts.is_object() ? efforts : Json::object();
        emit reasoningEffortsChanged();
    } catch (...) {
    }
    auto refreshing = refreshAvailableModels();
    co_await std::move(refreshing);
}

} // namespace qh
