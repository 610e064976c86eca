/*
 * Loads the current avatar's life model from the signed-in user's cloud document and hands it out
 * as flat lists and strings for a QML screen. _load sets the document path, the model and its meta
 * map together, and the getters build their values from these, so the changed signal is what makes
 * the screen read again. Corrections go through _editTruth, which needs the path and model of an
 * earlier load, shows the edit first and then writes it in a transaction. After a suspension both
 * coroutines test a QPointer before touching members, since the object may be gone.
 */
#include "features/agent_chat/settings/life_model_screen_state.h"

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
#include "platform/time/clock.h"
#include "features/agent_chat/search_agent_drawer.h"
#include "services/avatar/current_avatar_service.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {
constexpr auto LifeModelScreenTag = "[life-model]";

// Puts the change into the first truth with that text; false when there is none.
bool applyEdit(Json &truths, const QString &text, const std::optional<QString> &newText, const QString &now) {
    if (!truths.is_array()) return false;
    for (Json &truth : truths) {
        // The text serves as the key, so the caller must pass it exactly as truths() gave it;
        // entries that are not maps are passed over.
        if (!truth.is_object() || json::text(truth, "text") != text) continue;
        // No new text means forget: the entry stays in the list and gets an invalid_at time, which
        // truths() takes as the sign to leave it out.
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
}

// The pointers lead into _lifeModel and hold only until that member is assigned or changed, so
// callers use them at once and keep none. A missing model, a missing key and a value that is not
// an array all give an empty vector.
std::vector<const Json *> LifeModelScreenState::entries(const char *key) const {
    std::vector<const Json *> out;
    const Json *list = _lifeModel ? json::member(*_lifeModel, key) : nullptr;
    if (!list || !list->is_array()) return out;
    for (const Json &entry : *list)
        if (entry.is_object()) out.push_back(&entry);
    return out;
}

QString LifeModelScreenState::areaLabel(const QString &key) {
    static const QHash<QString, QString> labels{
        {QStringLiteral("work_mission"), QStringLiteral("Work & Mission")},
        {QStringLiteral("people_love"), QStringLiteral("People & Love")},
        {QStringLiteral("health_body"), QStringLiteral("Health & Body")},
        {QStringLiteral("money"), QStringLiteral("Money")},
        {QStringLiteral("inner_life"), QStringLiteral("Inner Life")},
        {QStringLiteral("creative_expression"), QStringLiteral("Creative Expression")},
        {QStringLiteral("play_lifestyle"), QStringLiteral("Play & Lifestyle")}};
    return labels.value(key, key);
}

QString LifeModelScreenState::ageOf(const QString &iso, const QDateTime &now) {
    const QDateTime at = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!at.isValid()) return {};
    // Whole hours, rounded towards zero: 59 minutes give 0 and read as just now, as does a time
    // ahead of now. 23 hours read as 23h ago, 24 as 1d ago, and 50 hours give 50 / 24 = 2, so 2d
    // ago.
    const qint64 hours = at.toLocalTime().secsTo(now) / 3600;
    if (hours <= 0) return QStringLiteral("just now");
    return hours > 23 ? QString::number(hours / 24) + QStringLiteral("d ago") : QString::number(hours) + QStringLiteral("h ago");
}

QString LifeModelScreenState::subtitle() const {
    const Json *runs = _meta ? json::member(*_meta, "runs") : nullptr;
    // The count is read as a double and cut to an integer, so 3.0 and 3 both give 3; a missing or
    // non-numeric value counts as 0 and leads to the line for a model not yet begun.
    const qint64 nights = runs && runs->is_number() ? qint64(runs->get<double>()) : 0;
    if (nights < 1) return QStringLiteral("learning begins tonight");
    const QString age = _meta ? ageOf(json::text(*_meta, "last_consolidated_at"), platform::now().toDateTime()) : QString();
    return QString::number(nights) + QStringLiteral(" nights of learning · last updated ") + age;
}

QVariantList LifeModelScreenState::counts() const {
    const auto count = [](qsizetype n, const char *label) { return QVariantMap{{"number", int(n)}, {"label", QString::fromLatin1(label)}}; };
    // Memories are counted in full here, although memories() hands out at most twelve; truths() is
    // used for its filter, so forgotten ones are not counted.
    return {count(entries("threads").size(), "threads"), count(entries("memories").size(), "moments"),
            count(truths().size(), "truths"), count(entries("people").size(), "people")};
}

QString LifeModelScreenState::identity() const { return _lifeModel ? json::text(*_lifeModel, "identity") : QString(); }

QVariantList LifeModelScreenState::areas() const {
    QVariantList out;
    const Json *areas = _lifeModel ? json::member(*_lifeModel, "areas") : nullptr;
    if (!areas || !areas->is_object()) return out;
    for (auto it = areas->begin(); it != areas->end(); ++it) {
        // An area whose value is not a map is kept, with its label and nothing else to show,
        // instead of being dropped as entries() would do.
        const Json area = it->is_object() ? *it : Json::object();
        out << QVariantMap{{"label", areaLabel(QString::fromStdString(it.key()))},
                           {"trend", json::text(area, "trend")},
                           {"summary", json::text(area, "summary")}};
    }
    return out;
}

QVariantList LifeModelScreenState::people() const {
    QVariantList out;
    for (const Json *p : entries("people")) {
        const QString name = json::text(*p, "name");
        out << QVariantMap{{"initial", name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper()},
                           {"heading", (name.isEmpty() ? QStringLiteral("?") : name) + QStringLiteral(" · ") + json::text(*p, "relation")},
                           {"dynamic", json::text(*p, "dynamic")},
                           {"story", json::text(*p, "story")}};
    }
    return out;
}

QVariantList LifeModelScreenState::threads() const {
    QVariantList out;
    for (const Json *t : entries("threads"))
        out << QVariantMap{{"title", json::text(*t, "title")}, {"status", json::text(*t, "status")},
                           {"arc", json::text(*t, "arc")}, {"feeling", json::text(*t, "feeling")}};
    return out;
}

QVariantList LifeModelScreenState::memories() const {
    QVariantList out;
    for (const Json *m : entries("memories")) {
        if (out.size() == 12) break;
        const QString feeling = json::text(*m, "feeling");
        out << QVariantMap{{"text", json::text(*m, "text")},
                           {"line", json::text(*m, "date") + (feeling.isEmpty() ? QString() : QStringLiteral(" · ") + feeling)}};
    }
    return out;
}

QStringList LifeModelScreenState::insights() const {
    QStringList out;
    for (const Json *i : entries("insights")) out << json::text(*i, "text");
    return out;
}

QStringList LifeModelScreenState::questions() const {
    QStringList out;
    for (const Json *c : entries("curiosities")) {
        // Only a boolean true hides a question; a missing flag or one of another type leaves it on
        // the list.
        const Json *asked = json::member(*c, "asked");
        if (asked && asked->is_boolean() && asked->get<bool>()) continue;
        out << json::text(*c, "question");
    }
    return out;
}

QString LifeModelScreenState::truthOpening(const QString &text) {
    return QStringLiteral("Something I currently believe about you:\n\n\"") + text +
           QStringLiteral("\"\n\nTell me what's actually true — I'll carry the correction forward from tonight on.");
}

// Changes nothing in the model: the drawer opens with truthOpening() as its first message, while
// direct edits go through saveTruth and forgetTruth.
void LifeModelScreenState::discussTruth(const QString &text) {
    SearchAgentDrawer::Options options;
    options.initialAssistantMessage = truthOpening(text);
    SearchAgentDrawer::show(options);
}

void LifeModelScreenState::answerQuestion(const QString &question) {
    SearchAgentDrawer::Options options;
    options.initialAssistantMessage = question;
    SearchAgentDrawer::show(options);
}

QVariantList LifeModelScreenState::truths() const {
    QVariantList out;
    const Json *list = _lifeModel ? json::member(*_lifeModel, "truths") : nullptr;
    if (!list || !list->is_array()) return out;
    for (const Json &t : *list) {
        // applyEdit sets invalid_at, so a forgotten truth vanishes from here as soon as _editTruth
        // has changed the local copy, before the write is done.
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
        // Stays an empty map when there is no avatar, no database or no document; model and meta
        // are then null and the screen ends up empty, without an error being set.
        Json data = Json::object();
        QString path;
        cloud::CloudDb *db = AppCloud::db();
        if (avatar && !avatar->isEmpty() && db) {
            const QString docPath = QStringLiteral("users/%1/avatar_memory/%2").arg(uid, *avatar);
            auto reading = db->doc(docPath).get();
            const cloud::DocumentSnapshot snap = co_await std::move(reading);
            if (snap.exists()) {
                data = snap.data().toJson();
                // Set only for a document that exists, and _editTruth refuses to run without it,
                // so an edit cannot create a document.
                path = docPath;
            }
        }
        const Json *model = json::member(data, "life_model");
        const Json *meta = json::member(data, "life_model_meta");
        // Checked before any member is assigned, so a malformed document leaves the earlier path,
        // model and meta in place. The throw lands in the handler below and becomes the text after
        // "Could not load".
        if ((model && !model->is_object()) || (meta && !meta->is_object())) throw std::runtime_error("the life model is not a map");
        if (!self) co_return;
        self->_docPath = path;
        self->_lifeModel = model ? std::optional(*model) : std::nullopt;
        self->_meta = meta ? std::optional(*meta) : std::nullopt;
    } catch (const std::exception &e) {
        if (!self) co_return;
        self->_error = QStringLiteral("Could not load: ") + QString::fromUtf8(e.what());
    }
    self->_loading = false;
    emit self->changed();
}

void LifeModelScreenState::saveTruth(const QString &text, const QString &newText) {
    // Blank text is no edit: forgetting has its own call and is not reached by clearing the field.
    const QString trimmed = newText.trimmed();
    if (!trimmed.isEmpty()) platform::fireAndForget(_editTruth(text, trimmed), QString::fromLatin1(LifeModelScreenTag));
}

void LifeModelScreenState::forgetTruth(const QString &text) {
    platform::fireAndForget(_editTruth(text, std::nullopt), QString::fromLatin1(LifeModelScreenTag));
}

// The parameters are taken by value because the coroutine can outlive the call that started it. A
// newText without a value means forget.
QCoro::Task<bool> LifeModelScreenState::_editTruth(QString text, std::optional<QString> newText) {
    cloud::CloudDb *db = AppCloud::db();
    if (_docPath.isEmpty() || !_lifeModel || !db) co_return false;
    QPointer<LifeModelScreenState> self(this);
    // Taken once, so the shown copy and the stored one get the same invalid_at.
    const QString now = platform::now().toDateTime().toString(Qt::ISODateWithMs);
    // Shown at once; put back if the write does not go through.
    const std::optional<Json> before = _lifeModel;
    // The edit is tried on a copy; if no truth has that text, nothing is shown and no transaction
    // starts.
    Json shown = (*_lifeModel)["truths"];
    if (!applyEdit(shown, text, newText, now)) co_return false;
    (*_lifeModel)["truths"] = shown;
    emit changed();

    const cloud::DocumentReference ref = db->doc(_docPath);
    bool ok = true;
    try {
        // The edit is made on the list as stored now: truths the night wrote after this
        // screen opened are kept.
        auto running = db->runTransaction([ref, text, newText, now](cloud::Transaction &tx) -> QCoro::Task<> {
            auto reading = tx.get(ref);
            const cloud::DocumentSnapshot snap = co_await std::move(reading);
            Json truths = snap.exists() ? json::valueOf(json::valueOf(snap.data().toJson(), "life_model"), "truths") : Json();
            if (!applyEdit(truths, text, newText, now)) co_return;
            cloud::CloudMap patch = cloud::CloudMap::fromJson(Json{{"life_model", Json{{"truths", truths}}}});
            tx.set(ref, std::move(patch), cloud::SetOptions{true});
        });
        co_await std::move(running);
    } catch (const std::exception &e) {
        qDebug().noquote() << LifeModelScreenTag << "truth not saved:" << e.what();
        ok = false;
    }
    if (!self) co_return ok;
    if (!ok) {
        self->_lifeModel = before;
        emit self->changed();
        emit self->message(QStringLiteral("Could not save that. Nothing changed."));
    }
    co_return ok;
}

} // namespace qh
