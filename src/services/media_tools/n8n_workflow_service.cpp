/*
 * Gathers the input of a media workflow, sends it to the product server as one JSON body and hands
 * back the decoded reply. Both triggers need a signed-in user id, build their body and pass it to
 * post, which holds the rules for status codes. The journal trigger also reads the current avatar
 * and, only if there is one, the stored journal. Read errors there are logged and the data left
 * out, so the job still starts with less context. _toJsonSafe makes stored values plain JSON along
 * the way, and post applies it again to the finished body.
 */
#include "services/media_tools/n8n_workflow_service.h"
#include <QDateTime>
#include <QDebug>
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "core/signed_in_user.h"
#include "platform/time/clock.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/storage/storage_prefs.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

// Thrown by post as a std::runtime_error, so callers must be ready to catch it; a request that
// fails in another way comes back as nullopt.
const char *const kCreditRefusal = "Insufficient credits. Please upgrade to continue.";

// Local time with milliseconds and, as Qt writes local times, without an offset or Z: 09:30 UTC on
// a computer at UTC+2 becomes a text ending in T11:30:00.000.
QString isoOf(platform::Timestamp t) { return t.toDateTime().toLocalTime().toString(Qt::ISODateWithMs); }

QString localNowIso() { return platform::Clock::current().now().toDateTime().toLocalTime().toString(Qt::ISODateWithMs); }

// The first of the two documents that holds the field.
cloud::CloudValue fromEither(const cloud::CloudMap &first, const cloud::CloudMap &second, const QString &key) {
    // A null counts as missing, so a null in the first document does not hide a value in the
    // second. An empty string or array does count as held and wins.
    if (const cloud::CloudValue *v = first.find(key); v && !v->isNull()) return *v;
    if (const cloud::CloudValue *v = second.find(key); v && !v->isNull()) return *v;
    return cloud::CloudValue();
}

} // namespace

// Works recursively, so a timestamp deep inside an array or map is converted too. Integers and
// doubles stay separate cases, which keeps a whole number from turning into a floating-point one.
Json N8nWorkflowService::_toJsonSafe(const cloud::CloudValue &value) {
    using T = cloud::CloudValue::Type;
    switch (value.type()) {
    case T::Null: return Json();
    case T::Bool: return value.toBool();
    case T::Integer: return value.toInt();
    case T::Double: return value.toDouble();
    case T::String: return value.toString().toStdString();
    case T::Timestamp: return isoOf(value.toTimestamp()).toStdString();
    case T::Array: {
        Json out = Json::array();
        for (const cloud::CloudValue &item : value.toArray()) out.push_back(_toJsonSafe(item));
        return out;
    }
    case T::Map: {
        Json out = Json::object();
        for (const auto &entry : value.toMap()) out[entry.first.toStdString()] = _toJsonSafe(entry.second);
        return out;
    }
    // Types without a case of their own take their JSON form and then pass through the Json
    // overload, which also catches timestamps in their encoded shape.
    default: return _toJsonSafe(Json(value.toJson()));
    }
}

// Rebuilds objects and arrays level by level and copies scalars as they are. Timestamps that are
// already texts pass through unchanged, so post can run this over a body whose avatar part was
// converted before.
Json N8nWorkflowService::_toJsonSafe(const Json &value) {
    if (value.is_object()) {
        // A stored timestamp travels as {"__timestamp": microseconds}.
        if (value.size() == 1 && value.contains("__timestamp") && value["__timestamp"].is_number_integer()) {
            // Only a single key with an integer value gets here; with a second key, or a text as
            // the value, the object is copied like any other. 1500000 means 1.5 seconds after the
            // epoch, written in local time.
            return isoOf(platform::Timestamp::fromMicros(value["__timestamp"].get<std::int64_t>())).toStdString();
        }
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = _toJsonSafe(it.value());
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json &item : value) out.push_back(_toJsonSafe(item));
        return out;
    }
    return value;
}

QByteArray N8nWorkflowService::_encodeJsonSafe(const Json &map) { return dumpJson(_toJsonSafe(map)); }

// The vocal gender is named only for a song with vocals: style Ambient, mood Calm, instrumental
// true and gender female give "Music Style: Ambient, Mood: Calm, Instrumental: Yes".
QString N8nWorkflowService::userPreferences(const QString &style, const QString &mood, bool instrumental,
                                            const std::optional<QString> &vocalGender) {
    QString text = QStringLiteral("Music Style: ") + style + QStringLiteral(", Mood: ") + mood + QStringLiteral(", Instrumental: ")
                   + (instrumental ? QStringLiteral("Yes") : QStringLiteral("No"));
    if (vocalGender && !instrumental) text += QStringLiteral(", Vocal Gender: ") + *vocalGender;
    return text;
}

// Goes from the user document to the id in currentAvatar, then to the avatar's private and public
// documents. Only the private one is required to exist; where both hold a field, the public value
// wins. Gives nullopt without a database, an id or the private document, and when a read throws.
QCoro::Task<std::optional<Json>> N8nWorkflowService::avatarData(QString uid) {
    cloud::CloudDb *db = AppCloud::db();
    if (!db) co_return std::nullopt;
    QString avatarId;
    try {
        const cloud::DocumentSnapshot user = co_await db->collection(QStringLiteral("users")).doc(uid).get();
        const cloud::CloudValue current = user.data().value(QStringLiteral("currentAvatar"));
        if (current.isMap()) avatarId = current.toMap().value(QStringLiteral("id")).toString();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[workflows] user document not read:" << e.what();
    }
    // Also the way out after a failed read of the user document: the catch above only logs and
    // leaves the id empty.
    if (avatarId.isEmpty()) co_return std::nullopt;
    try {
        const cloud::DocumentSnapshot privateDoc =
            co_await db->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("avatars")).doc(avatarId).get();
        if (!privateDoc.exists()) co_return std::nullopt;
        const cloud::DocumentSnapshot publicDoc = co_await db->collection(QStringLiteral("avatars")).doc(avatarId).get();
        const cloud::CloudMap &priv = privateDoc.data();
        const cloud::CloudMap &pub = publicDoc.data();
        // Looks in the public document, then the private one, then takes the fallback. Non-text
        // values are made JSON first and then turned into text, so the result is a string whatever
        // type was stored.
        const auto text = [&](const QString &key, const QString &fallback) {
            const cloud::CloudValue v = fromEither(pub, priv, key);
            if (v.isNull()) return fallback.toStdString();
            const Json safe = _toJsonSafe(v);
            return json::text(&safe).toStdString();
        };
        // The result is an array in every case, so the server need not handle null. A public value
        // of another type gives an empty array; the private document is then not consulted.
        const auto list = [&](const QString &key) {
            const cloud::CloudValue v = fromEither(pub, priv, key);
            return v.isArray() ? _toJsonSafe(v) : Json::array();
        };
        Json chakras = Json::array();
        const cloud::CloudValue scores = fromEither(pub, priv, QStringLiteral("chakraScores"));
        if (scores.isMap()) {
            // Turns the map into a list of name and score objects. An empty map gives an empty
            // list, not the zero scores below, which stand in only when no map is stored.
            for (const auto &entry : scores.toMap()) chakras.push_back({{"name", entry.first.toStdString()}, {"score", _toJsonSafe(entry.second)}});
        } else {
            for (const char *name : {"crownChakra", "mindChakra", "throatChakra", "heartChakra", "solarChakra", "sacralChakra", "rootChakra"})
                chakras.push_back({{"name", name}, {"score", 0}});
        }
        // Read from the private document alone, unlike the fields above; without it creation_date
        // is an empty text.
        const Json created = _toJsonSafe(priv.value(QStringLiteral("createdAt")));
        co_return Json{{"id", avatarId.toStdString()},
                       {"name", text(QStringLiteral("name"), avatarId)},
                       {"description", text(QStringLiteral("description"), QString())},
                       {"imageUrl", text(QStringLiteral("imageUrl"), QString())},
                       {"traits", list(QStringLiteral("traits"))},
                       {"goals", list(QStringLiteral("goals"))},
                       {"chakra_scores", std::move(chakras)},
                       {"creation_date", created.is_null() ? std::string() : json::text(&created).toStdString()}};
    } catch (const std::exception &e) {
        qDebug().noquote() << "[workflows] avatar not read:" << e.what();
    }
    co_return std::nullopt;
}

// Without a signed-in user nothing is read or sent. A missing avatar or an unreadable journal does
// not stop the job: avatar_data is then left out and journal_entries is an empty array. The credit
// refusal thrown by post passes through to the caller.
QCoro::Task<std::optional<Json>> N8nWorkflowService::triggerJournalMusicWorkflow(QString customContext, QString mood, QString musicStyle,
                                                                                  std::optional<QString> title, JournalMusicOptions options) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return std::nullopt;
    Json journal = Json::object();
    std::optional<Json> avatar = co_await avatarData(uid);
    if (avatar) journal["avatar_data"] = std::move(*avatar);
    Json entries = Json::array();
    // The avatar's content has been moved into the journal, but the optional itself stays engaged,
    // so this still tells whether there was an avatar. Its content must not be read from here on.
    if (avatar) {
        try {
            const QList<Json> stored = co_await StoragePrefs::readJournalByAvatar();
            for (const Json &e : stored) {
                // The text may be stored under "entry" or "content"; "entry" is preferred, and
                // with neither the content is an empty text.
                const Json *content = json::present(e, "entry");
                if (!content) content = json::present(e, "content");
                entries.push_back({{"content", content ? *content : Json("")},
                                   {"date", json::present(e, "date") ? e["date"] : Json("")},
                                   {"analysis", json::present(e, "analysis") ? e["analysis"] : Json("")}});
            }
        } catch (const std::exception &e) {
            qDebug().noquote() << "[workflows] journal not read:" << e.what();
            // Drops entries added before the exception, so the server gets the whole journal or
            // none of it, not a part cut off at the entry that failed.
            entries = Json::array();
        }
    }
    journal["journal_entries"] = std::move(entries);
    journal["custom_context"] = customContext.toStdString();
    journal["music_style"] = musicStyle.toStdString();
    journal["mood"] = mood.toStdString();
    journal["instrumental"] = options.instrumental;
    // Without a title the key is left out altogether rather than sent as null; vocal_gender below
    // is handled the same way.
    if (title) journal["title"] = title->toStdString();
    if (options.vocalGender) journal["vocal_gender"] = options.vocalGender->toStdString();
    journal["user_preferences"] = userPreferences(musicStyle, mood, options.instrumental, options.vocalGender).toStdString();
    journal["context_info"] = {{"chat_type", "journal"}, {"generation_timestamp", localNowIso().toStdString()}};
    Json body = Json::object();
    body["user_id"] = uid.toStdString();
    body["journal_data"] = std::move(journal);
    auto sending = post(QStringLiteral("/n8n/execute/journal-music"), std::move(body));
    co_return co_await sending;
}

QCoro::Task<std::optional<Json>> N8nWorkflowService::triggerPostImageWorkflow(PostImageRequest p) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return std::nullopt;
    // Parts of the wrong JSON type are replaced by an empty object or array, and an empty list id
    // by "default", so each key is present with the type expected of it even if the caller filled
    // the request loosely.
    Json body = {{"user_id", uid.toStdString()},
                 {"post_image_data",
                  {{"post_text", p.postText.toStdString()},
                   {"image_description", p.imageDescription.toStdString()},
                   {"avatar_data", p.avatarData.is_object() ? p.avatarData : Json::object()},
                   {"use_reference_images", p.useReferenceImages},
                   {"reference_images", p.referenceImages.is_array() ? p.referenceImages : Json::array()},
                   {"generation_timestamp", localNowIso().toStdString()}}},
                 {"post_list_id", (p.postListId.isEmpty() ? QStringLiteral("default") : p.postListId).toStdString()},
                 {"post_number", p.postNumber}};
    auto sending = post(QStringLiteral("/n8n/execute/post-image"), std::move(body));
    co_return co_await sending;
}

// Gives the reply only for status 200 with a JSON object as its body. 402 and 429 throw the credit
// refusal; other statuses, a 201 included, are logged and give nullopt, as do exceptions from the
// request itself.
QCoro::Task<std::optional<Json>> N8nWorkflowService::post(QString path, Json body) {
    // Declared outside the try because the status is still judged after it.
    int status = 0;
    try {
        auto sending = ApiClient::post(path, _toJsonSafe(body));
        const ApiClient::Response response = co_await sending;
        status = response.status;
        if (status == 200) {
            const Json answer = parseJson(response.body);
            if (answer.is_object()) co_return answer;
            co_return std::nullopt;
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[workflows]" << path << "failed:" << e.what();
        co_return std::nullopt;
    }
    // Must stay outside the try above: std::runtime_error is a std::exception, so the catch there
    // would swallow the refusal and turn it into nullopt.
    if (status == 402 || status == 429) throw std::runtime_error(kCreditRefusal);
    qDebug().noquote() << "[workflows]" << path << "answered" << status;
    co_return std::nullopt;
}

} // namespace qh
