/*
 * Backs the chat settings sheet: it loads the model catalogue and the user document, turns them
 * into rows and option lists, and writes picks back to the document. The media kinds live here in
 * _models and _resolutions, while the agent model and reasoning effort belong to the controller's
 * ChatModelSettings. A pick is shown at once, saved through _persist, and undone with a message if
 * the write fails and no later pick has replaced it. Most getters compute their answer on request,
 * so a single changed() refreshes the sheet.
 */
#include "features/agent_chat/settings/agent_chat_settings_sheet_state.h"

#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json_fields.h"
#include "services/agent/tools/served_tools.h"
#include "services/storage/reasoning_effort.h"
#include "services/studio/agent_model_options.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {
constexpr auto AgentChatSettingsSheetTag = "[chat-settings]";
const QString FailedWrite = QStringLiteral("Could not save that. Nothing changed.");
} // namespace

// Each row gives the kind, its label, the user document field for the model and, for image and
// video, the field for the resolution. An empty resolution field means that the kind has no
// resolution to store. The table is static, so pointers handed out by kindOf stay valid.
const QList<AgentChatSettingsSheetState::Kind> &AgentChatSettingsSheetState::kinds() {
    static const QList<Kind> table{
        {"agent", "AI model", "automationChatModel", {}},
        {"image", "Image", "automationImageModel", "automationImageResolution"},
        {"video", "Video", "automationVideoModel", "automationVideoResolution"},
        {"tts", "Voiceover (TTS)", "automationTtsModel", {}},
        {"stt", "Captions (STT)", "automationSttModel", {}},
        {"music", "Music", "automationMusicModel", {}},
        {"sfx", "Sound effects", "automationSfxModel", {}},
    };
    return table;
}

AgentChatSettingsSheetState::AgentChatSettingsSheetState(QObject *parent) : QObject(parent) {
    fetchCatalogue = [] { return StudioModelCatalog::fetch(); };
    // webSearchNote() reads the served tools on each call, so a change there only has to announce
    // changed().
    connect(&ServedTools::instance(), &ServedTools::servedChanged, this, &AgentChatSettingsSheetState::changed);
}

// An empty optional means that the served tools are not known yet, and gives no note. A known set
// without "web_search", even an empty one, gives the instructions.
QString AgentChatSettingsSheetState::webSearchNoteFor(const std::optional<QSet<QString>> &served) {
    if (!served || served->contains(QStringLiteral("web_search"))) return {};
    return QStringLiteral("Web search is off: no search server is set up for this computer. To turn it on, run a "
                          "SearXNG-style search server with its JSON format enabled and set QUARNHOLD_SEARCH_URL to its "
                          "address (or put {\"url\": \"http://127.0.0.1:8888\"} in search.json beside model.json), "
                          "then open these settings again.");
}

QString AgentChatSettingsSheetState::webSearchNote() const { return webSearchNoteFor(ServedTools::instance().served()); }

SearchAgentController *AgentChatSettingsSheetState::controller() const { return _controller; }

void AgentChatSettingsSheetState::setController(SearchAgentController *controller) {
    if (controller == _controller) return;
    if (_controller) {
        // Both the controller and its settings object are disconnected; otherwise a replaced
        // controller would go on refreshing this sheet.
        disconnect(_controller, nullptr, this, nullptr);
        disconnect(_controller->settings(), nullptr, this, nullptr);
    }
    _controller = controller;
    if (controller) {
        connect(controller->settings(), &ChatModelSettings::selectedAiModelChanged, this, &AgentChatSettingsSheetState::changed);
        connect(controller->settings(), &ChatModelSettings::availableModelsChanged, this, &AgentChatSettingsSheetState::changed);
        connect(controller->settings(), &ChatModelSettings::reasoningEffortsChanged, this, &AgentChatSettingsSheetState::changed);
    }
    emit controllerChanged();
    emit changed();
}

const AgentChatSettingsSheetState::Kind *AgentChatSettingsSheetState::kindOf(const QString &kind) const {
    for (const Kind &k : kinds())
        if (k.kind == kind) return &k;
    return nullptr;
}

void AgentChatSettingsSheetState::load() { platform::fireAndForget(_load(), QString::fromLatin1(AgentChatSettingsSheetTag)); }

QCoro::Task<> AgentChatSettingsSheetState::_load() {
    QPointer<AgentChatSettingsSheetState> self(this);
    // Numbers each load so that a late one can be dropped: if load 1 is still waiting when load 2
    // starts, _generation is 2 and load 1 stops when it resumes.
    const int generation = ++_generation;
    _loadFailed = false;
    emit changed();
    if (_controller) platform::fireAndForget(_controller->settings()->refreshAvailableModels(), QString::fromLatin1(AgentChatSettingsSheetTag));
    // A search server set up since sign-in shows here and is offered from the next turn.
    platform::fireAndForget(ServedTools::instance().refresh(), QString::fromLatin1(AgentChatSettingsSheetTag));
    // Stays empty when nobody is signed in, the document does not exist or the read fails. The
    // load goes on, and applyLoaded then uses the catalogue's defaults.
    Json userDoc = Json::object();
    const QString uid = SignedInUser::uid();
    if (cloud::CloudDb *db = AppCloud::db(); db && !uid.isEmpty()) {
        try {
            auto reading = db->doc(QStringLiteral("users/") + uid).get();
            const cloud::DocumentSnapshot snap = co_await std::move(reading);
            if (snap.exists()) userDoc = snap.data().toJson();
        } catch (const std::exception &e) {
            qDebug().noquote() << AgentChatSettingsSheetTag << "user document not read:" << e.what();
        }
    }
    // The sheet can be destroyed during the read, so members are reached through self from here
    // on.
    if (!self) co_return;
    auto fetching = self->fetchCatalogue();
    std::optional<StudioModelCatalog> catalogue = co_await std::move(fetching);
    if (!self || self->_generation != generation) co_return;
    if (!catalogue) {
        // An earlier catalogue is left in place, so a failed reload does not empty rows that were
        // already filled.
        self->_loadFailed = true;
        emit self->changed();
        co_return;
    }
    self->applyLoaded(std::move(*catalogue), userDoc);
}

// Picks a model for each media kind in this order: the stored id if the catalogue still has it,
// the catalogue's default, the first model listed, and otherwise an empty id.
void AgentChatSettingsSheetState::applyLoaded(StudioModelCatalog catalogue, const Json &userDoc) {
    _catalogue = std::move(catalogue);
    for (const Kind &k : kinds()) {
        // The agent's model is held by the controller's settings, not in _models.
        if (k.kind == QLatin1String("agent")) continue;
        const QString stored = json::scalarText(userDoc, k.modelField.toStdString());
        const QList<StudioModel> models = _catalogue->byCategory.value(k.kind);
        QString id;
        if (!stored.isEmpty() && _catalogue->find(k.kind, stored)) id = stored;
        else if (const QString d = _catalogue->defaults.value(k.kind); !d.isEmpty()) id = d;
        else if (!models.isEmpty()) id = models.first().id;
        // Must come before the resolution check below, because selectedModel() looks the id up in
        // _models.
        _models.insert(k.kind, id);
        if (k.resolutionField.isEmpty()) continue;
        if (const QString res = json::scalarText(userDoc, k.resolutionField.toStdString()); !res.isEmpty())
            _resolutions.insert(k.kind, res);
        // A resolution the chosen model does not offer is replaced by its first one: with "4k"
        // stored and a model offering 720p and 1080p, 720p is selected. This changes memory only,
        // not the document.
        if (const auto model = selectedModel(k.kind);
            model && !model->resolutions.isEmpty() && !model->resolutions.contains(_resolutions.value(k.kind)))
            _resolutions.insert(k.kind, model->resolutions.first());
    }
    emit changed();
}

// Empty before the catalogue has loaded, and also when the selected id is not found in it.
std::optional<StudioModel> AgentChatSettingsSheetState::selectedModel(const QString &kind) const {
    if (!_catalogue) return std::nullopt;
    return _catalogue->find(kind, _models.value(kind));
}

// Returns an empty string for a model without resolutions, even if _resolutions still holds a
// value from an earlier model of that kind.
QString AgentChatSettingsSheetState::selectedResolution(const QString &kind) const {
    const auto model = selectedModel(kind);
    if (!model || model->resolutions.isEmpty()) return {};
    return _resolutions.contains(kind) ? _resolutions.value(kind) : model->resolutions.first();
}

// One row for each media kind, in table order, and none until the catalogue has loaded. The agent
// is left out because agentText() and agentOptions() cover it.
QVariantList AgentChatSettingsSheetState::rows() const {
    QVariantList out;
    if (!_catalogue) return out;
    for (const Kind &k : kinds()) {
        if (k.kind == QLatin1String("agent")) continue;
        const auto model = selectedModel(k.kind);
        const bool hasResolutions = model && !model->resolutions.isEmpty();
        const QString res = selectedResolution(k.kind);
        QString resText = res;
        if (hasResolutions) {
            const QString price = StudioModelCatalog::resolutionPriceLabel(*model, res);
            if (!price.isEmpty()) resText = res + QStringLiteral(" · ") + price;
        }
        const QString note = k.kind == QLatin1String("video") && model ? StudioModelCatalog::videoCostHint(model, res) : QString();
        // A model with resolutions shows its bare label, as the price is joined to the resolution
        // text instead. The two saving flags look up separate document fields, so a resolution
        // write does not mark the model as saving.
        out << QVariantMap{{"kind", k.kind},
                           {"label", k.label},
                           {"modelText", !model ? QStringLiteral("—") : hasResolutions ? model->label : StudioModelCatalog::optionText(*model)},
                           {"hasResolutions", hasResolutions},
                           {"resolutionText", resText},
                           {"saving", _saving.contains(k.modelField)},
                           {"resolutionSaving", !k.resolutionField.isEmpty() && _saving.contains(k.resolutionField)},
                           {"note", note}};
    }
    return out;
}

QVariantList AgentChatSettingsSheetState::modelOptions(const QString &kind) const {
    QVariantList out;
    if (!_catalogue) return out;
    const QString selected = _models.value(kind);
    for (const StudioModel &m : _catalogue->byCategory.value(kind)) {
        // Only a local model can need setup. It stays in the list but is disabled, and _pickModel
        // refuses it as well.
        const bool needsSetup = m.local && !m.local->ready;
        QString subtitle = m.description;
        if (needsSetup) {
            // The subtitle then tells what is missing; if that is not given, it names the
            // computer, or says "that computer" when the name is empty too.
            subtitle = m.local->missing.value_or(QString());
            if (subtitle.isEmpty())
                subtitle = QStringLiteral("Needs setup on ") + (m.local->nodeName.isEmpty() ? QStringLiteral("that computer") : m.local->nodeName);
        }
        out << QVariantMap{{"id", m.id}, {"title", needsSetup ? m.label : StudioModelCatalog::optionText(m)},
                           {"subtitle", subtitle}, {"enabled", !needsSetup}, {"checked", m.id == selected}};
    }
    return out;
}

QVariantList AgentChatSettingsSheetState::resolutionOptions(const QString &kind) const {
    QVariantList out;
    const auto model = selectedModel(kind);
    if (!model) return out;
    const QString selected = selectedResolution(kind);
    for (const QString &res : model->resolutions) {
        const QString price = StudioModelCatalog::resolutionPriceLabel(*model, res);
        out << QVariantMap{{"id", res}, {"title", price.isEmpty() ? res : res + QStringLiteral(" · ") + price},
                           {"subtitle", QString()}, {"enabled", true}, {"checked", res == selected}};
    }
    return out;
}

void AgentChatSettingsSheetState::pickModel(const QString &kind, const QString &id) {
    platform::fireAndForget(_pickModel(kind, id), QString::fromLatin1(AgentChatSettingsSheetTag));
}

// The arguments are taken by value because the coroutine outlives the call in pickModel, whose
// references may be gone after the first wait.
QCoro::Task<> AgentChatSettingsSheetState::_pickModel(QString kind, QString id) {
    const Kind *k = kindOf(kind);
    if (!k || !_catalogue) co_return;
    const auto model = _catalogue->find(kind, id);
    if (!model || (model->local && !model->local->ready)) co_return;
    QPointer<AgentChatSettingsSheetState> self(this);
    // Taken before the maps change, so that a failed write can be rolled back.
    const QString previousId = _models.value(kind);
    const std::optional<QString> previousRes = _resolutions.contains(kind) ? std::optional(_resolutions.value(kind)) : std::nullopt;
    _models.insert(kind, id);
    // The new model may not offer the current resolution, so its first one is used. Only the model
    // id is written below; applyLoaded makes the same replacement after a reload.
    if (!model->resolutions.isEmpty() && !model->resolutions.contains(_resolutions.value(kind)))
        _resolutions.insert(kind, model->resolutions.first());
    const QString field = k->modelField;
    const bool ok = co_await _persist(field, id);
    // If the kind now holds another id, the user picked again during the write, and a rollback
    // would undo that newer choice.
    if (!self || ok || self->_models.value(kind) != id) co_return;
    // The choice did not reach the document: show what is still stored.
    self->_models.insert(kind, previousId);
    if (previousRes) self->_resolutions.insert(kind, *previousRes);
    emit self->changed();
    emit self->message(FailedWrite);
}

void AgentChatSettingsSheetState::pickResolution(const QString &kind, const QString &resolution) {
    platform::fireAndForget(_pickResolution(kind, resolution), QString::fromLatin1(AgentChatSettingsSheetTag));
}

QCoro::Task<> AgentChatSettingsSheetState::_pickResolution(QString kind, QString resolution) {
    const Kind *k = kindOf(kind);
    if (!k || k->resolutionField.isEmpty() || !selectedModel(kind)) co_return;
    QPointer<AgentChatSettingsSheetState> self(this);
    // This is the resolution on display, which may be the model's first one when none was set. A
    // rollback therefore returns to what the user saw.
    const QString previous = selectedResolution(kind);
    _resolutions.insert(kind, resolution);
    const QString field = k->resolutionField;
    const bool ok = co_await _persist(field, resolution);
    // As with models, a newer pick made during the write is left alone.
    if (!self || ok || self->_resolutions.value(kind) != resolution) co_return;
    self->_resolutions.insert(kind, previous);
    emit self->changed();
    emit self->message(FailedWrite);
}

// Writes one field of the user document, or deletes it when value is empty, and marks the field as
// saving meanwhile. Returns false only when the write throws. Without a database or a signed-in
// user nothing is written and the result is true, so callers keep the choice in memory.
QCoro::Task<bool> AgentChatSettingsSheetState::_persist(QString field, std::optional<QString> value) {
    QPointer<AgentChatSettingsSheetState> self(this);
    _saving.insert(field);
    emit changed();
    bool ok = true;
    const QString uid = SignedInUser::uid();
    cloud::CloudDb *db = AppCloud::db();
    if (db && !uid.isEmpty()) {
        cloud::CloudMap fields;
        fields.insert(field, value ? cloud::CloudValue(*value) : cloud::CloudValue::deleteField());
        // Merging leaves the other fields of the user document as they are.
        const cloud::SetOptions merge{true};
        try {
            auto writing = db->doc(QStringLiteral("users/") + uid).set(std::move(fields), merge);
            co_await std::move(writing);
        } catch (const std::exception &e) {
            qDebug().noquote() << AgentChatSettingsSheetTag << field << "not saved:" << e.what();
            ok = false;
        }
    }
    // The sheet may be gone by now, but ok lives in the coroutine frame, so the caller still gets
    // its answer.
    if (self) {
        self->_saving.remove(field);
        emit self->changed();
    }
    co_return ok;
}

// Finds the catalogue entry for an id from the controller's list, which can be spelled
// differently. "auto" has its own entry, and other ids are tried unchanged first.
std::optional<StudioModel> AgentChatSettingsSheetState::studioAgentMatch(const QString &id) const {
    if (!_catalogue) return std::nullopt;
    if (id == QLatin1String("auto")) return _catalogue->find(QStringLiteral("agent"), QStringLiteral("quarnhold/auto"));
    if (auto m = _catalogue->find(QStringLiteral("agent"), id)) return m;
    // Drops the seven characters of the prefix and turns dots into hyphens, so "openai/x-1.5" is
    // looked up as "x-1-5".
    if (id.startsWith(QLatin1String("openai/")))
        return _catalogue->find(QStringLiteral("agent"), id.mid(7).replace(u'.', u'-'));
    return std::nullopt;
}

// The catalogue's label and price win; without a match the entry's own label is used, and its id
// if the label is empty.
QString AgentChatSettingsSheetState::agentOptionText(const Json &entry) const {
    const QString id = json::scalarText(entry, "id");
    if (const auto m = studioAgentMatch(id)) return m->label + QStringLiteral(" — ") + m->priceLabel;
    const QString label = json::scalarText(entry, "label");
    return label.isEmpty() ? id : label;
}

QVariantList AgentChatSettingsSheetState::agentOptions() const {
    QVariantList out;
    if (!_controller) return out;
    Json entries = Json::array();
    for (const Json &e : _controller->settings()->availableModels()) entries.push_back(e);
    // An empty optional tells agentModelOptions that the catalogue has not loaded, which differs
    // from a loaded catalogue with no agent models.
    const std::optional<QList<StudioModel>> agents =
        _catalogue ? std::optional(_catalogue->byCategory.value(QStringLiteral("agent"))) : std::nullopt;
    const Json options = agentModelOptions(entries, agents);
    const QString effective = _controller->settings()->effectiveModelId();
    if (!options.is_array()) return out;
    for (const Json &o : options) {
        const QString id = json::scalarText(o, "id");
        // The check mark follows the effective model, whereas agentText() looks up the selected
        // one.
        out << QVariantMap{{"id", id}, {"title", agentOptionText(o)}, {"subtitle", json::scalarText(o, "description")},
                           {"enabled", true}, {"checked", id == effective}};
    }
    return out;
}

// Uses the title of the matching option so that the row and the list read the same. An empty
// selection counts as "auto", and a selection missing from the options falls back to the label
// from the controller's settings.
QString AgentChatSettingsSheetState::agentText() const {
    if (!_controller) return QStringLiteral("Auto");
    QString selected = _controller->settings()->selectedAiModel();
    if (selected.isEmpty()) selected = QStringLiteral("auto");
    for (const QVariant &v : agentOptions()) {
        const QVariantMap o = v.toMap();
        if (o.value("id").toString() == selected) return o.value("title").toString();
    }
    return _controller->settings()->selectedModelLabel();
}

void AgentChatSettingsSheetState::pickAgentModel(const QString &id) {
    platform::fireAndForget(_pickAgentModel(id), QString::fromLatin1(AgentChatSettingsSheetTag));
}

QCoro::Task<> AgentChatSettingsSheetState::_pickAgentModel(QString id) {
    if (!_controller) co_return;
    QPointer<AgentChatSettingsSheetState> self(this);
    // Kept for the whole pick: setController may switch controllers during the write, and a
    // rollback must reach the one that was changed.
    QPointer<SearchAgentController> controller = _controller;
    // Must be read before selectAiModel below replaces it.
    const QString previous = controller->settings()->selectedAiModel();
    platform::fireAndForget(controller->settings()->selectAiModel(id), QString::fromLatin1(AgentChatSettingsSheetTag));
    // "auto" is stored as the absence of the field, so picking it deletes the field.
    const std::optional<QString> stored = id == QLatin1String("auto") ? std::nullopt : std::optional(id);
    const bool ok = co_await _persist(QString::fromLatin1(ChatModelField), stored);
    // Nothing is undone if the controller is gone or its selection has moved on from this id.
    if (!self || ok || !controller || controller->settings()->selectedAiModel() != id) co_return;
    // Go back to the model the document still names, so the screen does not claim a saved choice.
    platform::fireAndForget(controller->settings()->selectAiModel(previous.isEmpty() ? QStringLiteral("auto") : previous), QString::fromLatin1(AgentChatSettingsSheetTag));
    emit self->message(FailedWrite);
}

// Shown only if the effective model lists effort levels. An unknown model passes a null entry to
// reasoningEffortsOf.
bool AgentChatSettingsSheetState::showEffort() const {
    if (!_controller) return false;
    const auto entry = _controller->settings()->modelEntry(_controller->settings()->effectiveModelId());
    return !reasoningEffortsOf(entry ? &*entry : nullptr).isEmpty();
}

QString AgentChatSettingsSheetState::effortText() const {
    if (!_controller) return {};
    const auto shown = _controller->settings()->shownReasoningEffort();
    // No shown level is passed on as a JSON null, so reasoningEffortLabel supplies the text for
    // that case too.
    return reasoningEffortLabel(shown ? Json(shown->toStdString()) : Json());
}

QVariantList AgentChatSettingsSheetState::effortOptions() const {
    QVariantList out;
    if (!_controller) return out;
    const auto entry = _controller->settings()->modelEntry(_controller->settings()->effectiveModelId());
    // Points into the local entry, so it is valid only within this call.
    const Json *e = entry ? &*entry : nullptr;
    const auto def = defaultReasoningEffortOf(e);
    const auto shown = _controller->settings()->shownReasoningEffort();
    for (const ReasoningEffort &level : reasoningEffortChoices(def ? Json(def->toStdString()) : Json(), reasoningEffortsOf(e))) {
        const Json value = level ? Json(level->toStdString()) : Json();
        // A choice without a level gets an empty id, which pickEffort turns back into
        // std::nullopt. It is checked when no level is shown, since two empty optionals compare
        // equal.
        out << QVariantMap{{"id", level.value_or(QString())}, {"title", reasoningEffortLabel(value)}, {"subtitle", QString()},
                           {"enabled", true}, {"checked", level == shown}};
    }
    return out;
}

// The effort goes only to the controller's settings; unlike the model picks, it does not pass
// through _persist, so there is no saving mark or rollback here.
void AgentChatSettingsSheetState::pickEffort(const QString &level) {
    if (!_controller) return;
    platform::fireAndForget(_controller->settings()->selectReasoningEffort(level.isEmpty() ? std::nullopt : std::optional(level)),
                            QString::fromLatin1(AgentChatSettingsSheetTag));
}

} // namespace qh
