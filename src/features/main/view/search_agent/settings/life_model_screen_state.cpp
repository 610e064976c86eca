/*
 * Shows the life model stored for the signed-in user's current avatar and lets the person reword
 * or forget its truths. _load reads the document and keeps its path and model; an edit needs both,
 * so it is refused until a load has found a document holding a life model. _editTruth applies the
 * same applyEdit twice, first to the copy in memory for the screen and then to the stored list
 * inside a transaction, and restores the memory copy if that throws.
 */
#include "features/main/view/search_agent/settings/life_model_screen_state.h"

#include <QDateTime>
#include <QPointer>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/transaction.h"
#include "platform/json_fields.h"
#include "services/avatar/current_avatar_service.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {
constexpr auto LifeModelScreenTag = "[life-model]";

// Puts the change into the first truth with that text; false when there is none.
bool applyEdit(Json &truths, const QString &text, const std::optional<QString> &newText, const QString &now) {
    if (!truths.is_array()) return false;
    for (Json &truth : truths) {
        // The text is the only key a truth has here. With texts A, B, B, an edit of B changes the
        // second entry and leaves the third alone.
        if (!truth.is_object() || json::text(truth, "text") != text) continue;
        // No new text means forget: the entry stays in the list and gets an invalid_at time, which
        // truths() uses to hide it.
        if (newText) truth["text"] = newText->toStdString();
        else truth["invalid_at"] = now.toStdString();
        truth["edited_by_user"] = true;
        return true;
    }
    return false;
}
} // namespace

LifeModelScreenState::LifeModelScreenState(QObject *parent) : QObject(parent) {
    avatarId = [] { return CurrentAvatarService::currentAvatarIdOnce(); };
    nowIso = [] { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); };
}

QVariantList LifeModelScreenState::truths() const {
    QVariantList out;
    const Json *list = _lifeModel ? json::member(*_lifeModel, "truths") : nullptr;
    if (!list || !list->is_array()) return out;
    for (const Json &t : *list) {
        if (!t.is_object() || json::member(t, "invalid_at")) continue;
        const QString kind = json::text(t, "kind");
        out << QVariantMap{{"text", json::text(t, "text")}, {"kind", kind.isEmpty() ? QStringLiteral("fact") : kind}};
    }
    return out;
}

void LifeModelScreenState::load() { platform::fireAndForget(_load(), QString::fromLatin1(LifeModelScreenTag)); }

QCoro::Task<> LifeModelScreenState::_load() {
    QPointer<LifeModelScreenState> self(this);
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) {
        _error = QStringLiteral("Sign in to see your life model.");
        _loading = false;
        emit changed();
        co_return;
    }
    try {
        auto asking = avatarId();
        const std::optional<QString> avatar = co_await std::move(asking);
        Json data = Json::object();
        QString path;
        cloud::CloudDb *db = AppCloud::db();
        // Without an avatar, a database or a stored document, data stays an empty object. The load
        // then ends without an error, with no model and an empty path, which also blocks edits.
        if (avatar && !avatar->isEmpty() && db) {
            const QString docPath = QStringLiteral("users/%1/avatar_memory/%2").arg(uid, *avatar);
            auto reading = db->doc(docPath).get();
            const cloud::DocumentSnapshot snap = co_await std::move(reading);
            if (snap.exists()) {
                data = snap.data().toJson();
                path = docPath;
            }
        }
        const Json *model = json::member(data, "life_model");
        const Json *meta = json::member(data, "life_model_meta");
        // Throwing here, before any member is assigned, means a malformed document leaves the
        // earlier path and model in place and only sets the error.
        if ((model && !model->is_object()) || (meta && !meta->is_object())) throw std::runtime_error("the life model is not a map");
        if (!self) co_return;
        self->_docPath = path;
        // model points into the local data, so the value has to be copied to outlive this block.
        self->_lifeModel = model ? std::optional(*model) : std::nullopt;
    } catch (const std::exception &e) {
        if (!self) co_return;
        self->_error = QStringLiteral("Could not load: ") + QString::fromUtf8(e.what());
    }
    self->_loading = false;
    emit self->changed();
}

void LifeModelScreenState::saveTruth(const QString &text, const QString &newText) {
    const QString trimmed = newText.trimmed();
    // Blank input is dropped here, so clearing the text field neither empties nor forgets a truth.
    if (!trimmed.isEmpty()) platform::fireAndForget(_editTruth(text, trimmed), QString::fromLatin1(LifeModelScreenTag));
}

void LifeModelScreenState::forgetTruth(const QString &text) {
    platform::fireAndForget(_editTruth(text, std::nullopt), QString::fromLatin1(LifeModelScreenTag));
}

// Both arguments are taken by value because the coroutine goes on after its caller has returned
// and its strings may be gone.
QCoro::Task<bool> LifeModelScreenState::_editTruth(QString text, std::optional<QString> newText) {
    cloud::CloudDb *db = AppCloud::db();
    if (_docPath.isEmpty() || !_lifeModel || !db) co_return false;
    QPointer<LifeModelScreenState> self(this);
    // Taken once, so the shown copy and the stored one carry the same time even if the transaction
    // body runs later.
    const QString now = nowIso();
    // Shown at once; put back if the write does not go through.
    const std::optional<Json> before = _lifeModel;
    Json shown = (*_lifeModel)["truths"];
    // An unknown text ends here, before the screen changes or the cloud is contacted.
    if (!applyEdit(shown, text, newText, now)) co_return false;
    (*_lifeModel)["truths"] = shown;
    emit changed();

    // The reference and the values captured below are copies and the transaction body does not use
    // this object, so it does not depend on the screen still being open.
    const cloud::DocumentReference ref = db->doc(_docPath);
    bool ok = true;
    try {
        // The edit is made on the list as stored now: truths the night wrote after this
        // screen opened are kept.
        auto running = db->runTransaction([ref, text, newText, now](cloud::Transaction &tx) -> QCoro::Task<> {
            auto reading = tx.get(ref);
            const cloud::DocumentSnapshot snap = co_await std::move(reading);
            Json truths = snap.exists() ? json::valueOf(json::valueOf(snap.data().toJson(), "life_model"), "truths") : Json();
            // A missing document yields a null list, which applyEdit rejects, so nothing is
            // written for it. The same holds when the stored list no longer has that text.
            if (!applyEdit(truths, text, newText, now)) co_return;
            cloud::CloudMap patch = cloud::CloudMap::fromJson(Json{{"life_model", Json{{"truths", truths}}}});
            tx.set(ref, std::move(patch), cloud::SetOptions{true});
        });
        co_await std::move(running);
    } catch (const std::exception &e) {
        qDebug().noquote() << LifeModelScreenTag << "truth not saved:" << e.what();
        ok = false;
    }
    // If the screen has gone there is nothing to put back, but the caller still learns whether the
    // write succeeded.
    if (!self) co_return ok;
    if (!ok) {
        self->_lifeModel = before;
        emit self->changed();
        emit self->message(QStringLiteral("Could not save that. Nothing changed."));
    }
    co_return ok;
}

} // namespace qh
