/*
 * Links chat threads to the Activity cards they were opened from. open asks the server for a
 * card's thread, cardRefOf reads which card a thread belongs to from the conversation document,
 * and thisCardSection turns that reference into prompt text. cardRefOf remembers its answers per
 * thread for one person at a time, and open removes the entry of the thread it gets back, so the
 * next cardRefOf reads the new reference.
 */
#include "services/agent/delegation/card_threads.h"
#include <QHash>
#include <chrono>
#include "base/http/api_client.h"
#include "core/signed_in_user.h"
#include "platform/async/with_timeout.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "base/cloud/app_cloud.h"
#include "platform/cloud/db/cloud_db.h"

namespace qh {

namespace {

// Per person: thread id → its card reference, or a remembered "no card".
struct CardRefMemory {
    QString uid;
    QHash<QString, std::optional<Json>> refs;
};

// A registry entry; refsFor forgets it when the person changes.
CardRefMemory &cardRefMemory() { return *platform::Registry::instance().obtain<CardRefMemory>(); }

// There is one map for the whole process, emptied as soon as it is asked for with another uid, so
// entries of two people do not mix.
QHash<QString, std::optional<Json>> &refsFor(const QString &uid) {
    CardRefMemory &m = cardRefMemory();
    if (m.uid != uid) {
        m.uid = uid;
        m.refs.clear();
    }
    return m.refs;
}

// An absent value gives empty text, so callers test isEmpty() for both a missing and an empty
// field.
QString cardField(const Json &ref, std::string_view key) {
    const Json *v = json::present(ref, key);
    return v ? json::text(v) : QString();
}

} // namespace

QCoro::Task<std::optional<Json>> CardThreads::cardRefOf(QString conversationId) {
    const QString id = conversationId.trimmed();
    if (id.isEmpty()) co_return std::nullopt;
    const QString uid = SignedInUser::uid();
    // contains tells a remembered "no card" from a thread not read yet; value alone would give an
    // empty optional for both.
    if (auto &refs = refsFor(uid); refs.contains(id)) co_return refs.value(id);
    if (uid.isEmpty()) co_return std::nullopt;
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) co_return std::nullopt;
        auto reading = db->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("conversations")).doc(id).get();
        // The limit keeps a slow database from holding up the caller for long.
        const platform::cloud::DocumentSnapshot doc = co_await platform::withTimeout(std::move(reading), std::chrono::seconds(3));
        std::optional<Json> ref;
        const platform::cloud::CloudValue value = doc.data().value(QStringLiteral("cardRef"));
        if (value.isMap()) {
            const Json map = value.toMap().toJson();
            // Both fields are needed to name a card: {"kind": "loop"} without an id counts as no
            // card.
            if (!cardField(map, "kind").isEmpty() && !cardField(map, "id").isEmpty()) ref = map;
        }
        // A thread without its document yet is read again next time.
        if (ref || doc.exists()) refsFor(uid).insert(id, ref);
        co_return ref;
    } catch (const std::exception &) {
        // Nothing is remembered after a failure, so the next call reads again. A document that
        // exists without a card is remembered as such.
        co_return std::nullopt;
    }
}

// Without a card the section is empty. The heading and the opening sentence go out for each kind,
// and the instructions are added for post_draft and loop; an approval card gets just the first two
// lines.
QString CardThreads::thisCardSection(const std::optional<Json> &cardRef) {
    if (!cardRef) return QString();
    const QString kind = cardField(*cardRef, "kind");
    const QString id = cardField(*cardRef, "id");
    QStringList lines{QStringLiteral("## THIS CARD"),
                      QStringLiteral("The person opened this chat from an Activity card (") + kind + QStringLiteral("): “")
                          + cardField(*cardRef, "title").trimmed()
                          + QStringLiteral("”. What they say here is about it unless they clearly mean something else.")};
    if (kind == QLatin1String("post_draft")) {
        // The id is written out twice, to find the draft in the list and to pass to the tool, so
        // that an edit lands on the existing draft.
        lines << QStringLiteral("It is a post waiting for their review: draft_id \"") + id
                     + QStringLiteral("\", listed under POST DRAFTS IN THIS CONVERSATION with its current text. To change it, call the "
                                      "draft tool with draft_id \"")
                     + id
                     + QStringLiteral("\" and the full new text, starting from the current text. Never make a new draft for it, never "
                                      "post it, and keep the platforms and time unless they ask to change them. Then say in one line "
                                      "what changed; the card already shows the new text.");
    } else if (kind == QLatin1String("loop")) {
        lines << QStringLiteral("It is their card id \"") + id
                     + QStringLiteral("\". Change it with the loops tool on that id; never make a second card for the same thing.");
    }
    return lines.join(QLatin1Char('\n'));
}

// The id is trimmed but the kind must match exactly: " 42 " is sent as "42", while "Loop" is
// refused before any request. Each failure gives no value, with no reason attached.
QCoro::Task<std::optional<QString>> CardThreads::open(QString cardId, QString kind) {
    const QString id = cardId.trimmed();
    static const QStringList kinds{QStringLiteral("post_draft"), QStringLiteral("loop"), QStringLiteral("approval")};
    if (id.isEmpty() || !kinds.contains(kind)) co_return std::nullopt;
    try {
        Json body = Json::object();
        body["kind"] = kind.toStdString();
        body["id"] = id.toStdString();
        auto posting = ApiClient::post(QStringLiteral("/api/v1/card-threads"), std::move(body), {}, std::chrono::seconds(20));
        const ApiClient::Response response = co_await posting;
        if (response.status != 200) co_return std::nullopt;
        const Json answer = parseJson(response.body);
        const QString thread = answer.is_object() ? json::text(json::present(answer, "conversation_id")).trimmed() : QString();
        // A 200 answer without a conversation_id is treated as a failure too.
        if (thread.isEmpty()) co_return std::nullopt;
        // The server has just written the thread's card reference.
        refsFor(SignedInUser::uid()).remove(thread);
        co_return thread;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

} // namespace qh
