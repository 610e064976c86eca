/*
 * Keeps the signed-in person's model choice directly in the preference store and passes
 * reasoning-effort choices on to ReasoningEffortStore. Each method first asks StorageContext for
 * the uid; without one, saves do nothing and reads give none or an empty object. A preference
 * failure in getSelectedAiModel reaches its caller, while the other three methods log it.
 */
#include "services/storage/model_choice_cache.h"
#include "platform/prefs/prefs.h"
#include "services/storage/reasoning_effort_store.h"
#include "services/storage/storage_context.h"
#include "services/storage/storage_prefs_detail.h"

namespace qh {

namespace sd = storage_detail;
using platform::prefs::Prefs;

namespace {
// The uid is part of the key, so people who share this computer keep separate choices.
QString modelKey(const QString &uid) { return QStringLiteral("selectedAiModel_") + uid; }
} // namespace

QCoro::Task<> ModelChoiceCache::saveSelectedAiModel(QString modelId) {
    try {
        const QString uid = StorageContext::_getUserId();
        if (uid.isEmpty()) co_return;
        const QString id = modelId.trimmed();
        // A blank id removes the key instead of storing an empty text.
        if (id.isEmpty()) Prefs::instance().remove(modelKey(uid));
        else Prefs::instance().setString(modelKey(uid), id);
    } catch (const std::exception &e) {
        qCWarning(lcStoragePrefs).noquote() << "saveSelectedAiModel failed: " + sd::what(e);
    }
}

QCoro::Task<std::optional<QString>> ModelChoiceCache::getSelectedAiModel() {
    const QString uid = StorageContext::_getUserId();
    if (uid.isEmpty()) co_return std::nullopt;
    const QString id = Prefs::instance().getString(modelKey(uid), QString()).trimmed();
    // A blank stored text counts as no choice, just like a missing key.
    if (id.isEmpty()) co_return std::nullopt;
    co_return id;
}

QCoro::Task<> ModelChoiceCache::saveReasoningEffort(QString modelId, std::optional<QString> level) {
    const QString uid = StorageContext::_getUserId();
    if (uid.isEmpty()) co_return;
    try {
        // No level becomes a JSON null, which ReasoningEffortStore::withChoice takes as "erase
        // this model's entry".
        const Json chosen = level ? Json(level->toStdString()) : Json();
        co_await ReasoningEffortStore::save(Prefs::instance(), uid, modelId, chosen);
    } catch (const std::exception &e) {
        qCWarning(lcStoragePrefs).noquote() << "saveReasoningEffort failed: " + sd::what(e);
    }
}

QCoro::Task<Json> ModelChoiceCache::getReasoningEfforts() {
    const QString uid = StorageContext::_getUserId();
    if (uid.isEmpty()) co_return Json::object();
    try {
        co_return co_await ReasoningEffortStore::load(Prefs::instance(), uid);
    } catch (const std::exception &e) {
        qCWarning(lcStoragePrefs).noquote() << "getReasoningEfforts failed: " + sd::what(e);
    }
    // Reached only after a caught failure, so the caller still gets an object it can look models
    // up in.
    co_return Json::object();
}

} // namespace qh
