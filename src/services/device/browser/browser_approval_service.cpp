/*
 * Stores approval questions as documents under users/{uid}/browser_approvals and follows each one
 * to its end. raise() writes a card as pending_approval, watches it and, when the person is not at
 * the computer, sends a push. answer() and _close() later change the card through
 * mergeWhilePending(), so whichever commits first decides its state. The listener set up by
 * raise() sees an answer and runs the callbacks. Two tables in memory, _watching and _raising,
 * tell answer() whether a run in this process still waits for the card.
 */
#include "services/device/browser/browser_approval_service.h"
#include "services/device/dispatcher/agents_seen.h"
#include "services/device/dispatcher/card_question_words.h"
#include "platform/registry/registry.h"

#include <QCoreApplication>
#include <QDebug>

#include "base/cloud/app_cloud.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/transaction.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/device/channel/device_presence.h"
#include "services/device/channel/user_ping.h"

namespace qh {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::DocumentReference;

// " c_legacy_42 " and "42" both give "42". One prefix is dropped, not several, and a blank id or
// the bare prefix gives an empty string.
QString canonicalThreadId(const QString &id) {
    static const QString legacy = QStringLiteral("c_legacy_");
    const QString trimmed = id.trimmed();
    return trimmed.startsWith(legacy) ? trimmed.mid(legacy.size()) : trimmed;
}


// The signed-in person's card, or an invalid reference when nobody is signed in.
std::optional<DocumentReference> cardDoc(const QString &cardId) {
    platform::cloud::CloudDb *db = AppCloud::db();
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    // The uid is part of the path, so no reference can be built without a person. Callers take
    // nullopt as "nothing written" or "no answer".
    if (!db || !auth || !auth->currentUser()) return std::nullopt;
    return db->collection(QStringLiteral("users/") + auth->currentUser()->uid + QStringLiteral("/browser_approvals"))
        .doc(cardId);
}

// A missing or non-string status reads as empty. That equals none of the states compared here, so
// such a card counts as neither pending nor answered.
QString cardStatus(const CloudMap &data) {
    const CloudValue *status = data.find(QStringLiteral("status"));
    return status && status->type() == CloudValue::Type::String ? status->toString().trimmed() : QString();
}

// Returned untrimmed, unlike the status; callers trim where a blank text has to count as none.
QString cardText(const CloudMap &data, const QString &key) {
    const CloudValue *v = data.find(key);
    return v && v->type() == CloudValue::Type::String ? v->toString() : QString();
}

// Merges the fields into the card only while it is still open: a late answer or close must
// never turn an expired, stopped or answered card into something else.
QCoro::Task<bool> mergeWhilePending(DocumentReference ref, CloudMap fields) {
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db) co_return false;
    try {
        auto running = db->runTransaction([ref, fields](platform::cloud::Transaction &t) -> QCoro::Task<bool> {
            auto reading = t.get(ref);
            const platform::cloud::DocumentSnapshot snap = co_await std::move(reading);
            // The check and the write share one transaction. If a yes and an expiry race, the
            // later one finds "approved" or "expired" instead of the pending state, writes nothing
            // and returns false.
            if (!snap.exists() || cardStatus(snap.data()) != QLatin1String("pending_approval")) co_return false;
            // Merging keeps the action, detail and the other fields raise() stored; a plain set
            // would leave only the new ones.
            t.set(ref, fields, platform::cloud::SetOptions{true});
            co_return true;
        });
        co_return co_await std::move(running);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[approvals] could not update" << ref.id() << ":" << e.what();
        co_return false;
    }
}

} // namespace

// The tables of watched cards belong to one object. decide() looks here, so a card raised on
// another instance would seem unwatched to it.
BrowserApprovalService &BrowserApprovalService::instance() {
    static BrowserApprovalService service;
    return service;
}

BrowserApprovalService::~BrowserApprovalService() = default;

bool BrowserApprovalService::sameThread(const QString &a, const QString &b) {
    const QString first = canonicalThreadId(a);
    // Without the empty check two blank ids would count as the same thread, since both reduce to
    // an empty string.
    return !first.isEmpty() && first == canonicalThreadId(b);
}

void BrowserApprovalService::_stopWatching(const QString &cardId) {
    // The entry leaves the table before the cancel, so the card already counts as unwatched while
    // cancel() runs. An id that is not watched gives a null pointer and nothing happens.
    const std::shared_ptr<platform::Subscription> watch = _watching.take(cardId);
    if (watch) watch->cancel();
}

// Order matters: the card is written, then watched, then announced, so nobody is asked about a
// card that was not stored. The result is {false, false} when nobody is signed in or the write
// failed, and {true, false} when the person is attended or the push did not arrive.
QCoro::Task<ApprovalReach> BrowserApprovalService::raise(QString action, QString cardId, bool attended, QString detail,
                                                         std::function<void(bool)> onDecision, QString runId,
                                                         std::optional<QString> url, RaiseOptions options) {
    const std::optional<DocumentReference> ref = cardDoc(cardId);
    if (!ref) co_return ApprovalReach{};

    const std::shared_ptr<AgentsSeen> agents = AgentsSeen::registered();
    const std::optional<AgentSeen> active = agents ? agents->active() : std::nullopt;
    // An agent id given by the caller wins over that of the active agent; with neither, the field
    // is left out of the card.
    const std::optional<QString> agentId = options.agentId ? options.agentId
                                           : active        ? std::optional<QString>(active->id)
                                                           : std::nullopt;
    const QString agentName = active ? active->name : QString();

    // url is written even when there is none, as an empty value, while the optional fields below
    // are left out when they are absent.
    CloudMap doc{{QStringLiteral("status"), QStringLiteral("pending_approval")},
                 {QStringLiteral("action"), action},
                 {QStringLiteral("detail"), detail},
                 {QStringLiteral("url"), url ? CloudValue(*url) : CloudValue()},
                 {QStringLiteral("runId"), runId}};
    if (agentId && !agentId->isEmpty()) doc.insert(QStringLiteral("agentId"), *agentId);
    if (!agentName.isEmpty()) doc.insert(QStringLiteral("agentName"), agentName);
    doc.insert(QStringLiteral("attended"), attended);
    if (options.requester) doc.insert(QStringLiteral("requester"), CloudValue::fromJson(*options.requester));
    if (options.conversationId && !options.conversationId->trimmed().isEmpty())
        doc.insert(QStringLiteral("conversationId"), options.conversationId->trimmed());
    // answer(), belongsToThread() and _retireAbandoned() compare this mark with their own device
    // id to tell whether the card was raised on this computer.
    const QString raisedBy = DevicePresence::instance().id().trimmed();
    if (!raisedBy.isEmpty()) doc.insert(QStringLiteral("raisedBy"), raisedBy);
    for (const auto &[key, value] : options.card.entries()) doc.insert(key, value);
    // The server sets the time, so a wrong clock on this computer cannot misdate the card. Until a
    // timestamp is there, readers treat the card as just raised.
    doc.insert(QStringLiteral("createdAt"), CloudValue::serverTimestamp());

    // Marked before the write is awaited, because the card can be seen and answered before its
    // watch exists. Without the mark answer() would find its own raisedBy and no watch, take the
    // run for ended and close the card as stopped.
    _raising.insert(cardId);
    try {
        auto writing = ref->set(doc);
        co_await std::move(writing);
    } catch (const std::exception &e) {
        // The mark has to go on failure too, or a later answer() for this id would skip its check
        // for an ended run.
        _raising.remove(cardId);
        qDebug().noquote() << "[approvals] could not raise" << cardId << ":" << e.what();
        co_return ApprovalReach{};
    }
    // No co_await lies between here and the insert into _watching, so no other coroutine on this
    // thread gets a turn while the card is in neither table.
    _raising.remove(cardId);

    // Raising the same id again ends the earlier watch, so the new answer does not also reach the
    // callbacks of the earlier raise.
    _stopWatching(cardId);
    // The listener can see the document again after the answer, for instance when settle() adds
    // releasedAt. This shared flag keeps the callbacks to one call.
    auto answered = std::make_shared<bool>(false);
    auto onAnswer = std::move(options.onAnswer);
    auto sub = std::make_shared<platform::Subscription>(ref->onSnapshot(
        [this, cardId, answered, onDecision, onAnswer](const platform::cloud::DocumentSnapshot &snap) {
            if (*answered || !snap.exists()) return;
            const QString status = cardStatus(snap.data());
            // Other states, expired among them, run neither callback. Whoever closes a card learns
            // the outcome from what _close() returns.
            if (status != QLatin1String("approved") && status != QLatin1String("denied")) return;
            *answered = true;
            // The watch ends here; its handle goes once this delivery has returned.
            if (auto watch = _watching.take(cardId))
                QMetaObject::invokeMethod(QCoreApplication::instance(), [watch] { watch->cancel(); }, Qt::QueuedConnection);
            const bool approved = status == QLatin1String("approved");
            // answer() writes this field only for a yes that is meant to last, so a missing or
            // non-boolean value reads as false. Status "approved" with always true gives
            // onDecision(true), then onAnswer(true, true).
            const CloudValue *always = snap.data().find(QStringLiteral("always"));
            if (onDecision) onDecision(approved);
            if (onAnswer) onAnswer(approved, always && always->type() == CloudValue::Type::Bool && always->toBool());
        },
        [](const platform::cloud::CloudException &) {}));
    _watching.insert(cardId, sub);

    // Nobody needs a push when the person is at the computer, so delivered = false is no failure
    // here.
    if (attended) co_return ApprovalReach{true, false};

    const QString target = cardText(options.card, QStringLiteral("target"));
    const QString what = cardText(options.card, QStringLiteral("what"));
    const auto words = platform::Registry::instance().tryFind<CardQuestionWords>();
    // Without registered words the title is the card's "what" text, or the action when that is
    // blank.
    const QString title = words ? words->question(action, target, what) : (what.trimmed().isEmpty() ? action : what);
    // The detail stands in only when the card has no reason. Agent "Helper" with reason "Pay the
    // invoice" gives "Helper · Pay the invoice"; with no name, reason or detail the body is empty.
    QStringList bodyParts;
    if (!agentName.isEmpty()) bodyParts << agentName;
    const QString reason = cardText(options.card, QStringLiteral("reason")).trimmed();
    if (!reason.isEmpty()) bodyParts << reason;
    else if (!detail.trimmed().isEmpty()) bodyParts << detail.trimmed();
    UserPing::Extras extras;
    extras.agentId = agentId;
    extras.deviceApprovalId = cardId;
    // Answered from the notification itself (its first two buttons), not only from the card,
    // in the card's own words for this ask.
    const auto [yes, no] = words ? words->answers(action, target, what)
                                 : std::pair(QStringLiteral("Allow"), QStringLiteral("Deny"));
    extras.options = {yes, no};
    // The push may be opened on another of the person's computers: the thread takes it to the card.
    if (options.conversationId && !options.conversationId->trimmed().isEmpty()) extras.conversationId = options.conversationId->trimmed();
    auto pinging = UserPing::send(title, bodyParts.join(QStringLiteral(" · ")), QStringLiteral("agent"), extras);
    const Json pinged = co_await std::move(pinging);
    // Only a boolean true counts as delivered; a missing key or any other value gives false, while
    // written stays true.
    co_return ApprovalReach{true, pinged.value("delivered", Json()) == Json(true)};
}

QCoro::Task<bool> BrowserApprovalService::decide(QString cardId, bool approve, bool always) {
    // Being static, this goes through the shared instance to reach its tables. runEnded and
    // notStored both become false; callers that must tell them apart use answer().
    auto answering = instance().answer(std::move(cardId), approve, always);
    co_return co_await std::move(answering) == Answer::stored;
}

QCoro::Task<BrowserApprovalService::Answer> BrowserApprovalService::answer(QString cardId, bool approve, bool always) {
    const std::optional<DocumentReference> ref = cardDoc(cardId);
    if (!ref) co_return Answer::notStored;
    // A card this computer raised and no longer watches belongs to a run that ended with an
    // earlier start of the application: a yes written now would be carried out by nobody.
    if (!_watching.contains(cardId) && !_raising.contains(cardId)) {
        const QString here = DevicePresence::instance().id().trimmed();
        bool orphaned = false;
        try {
            auto reading = ref->get();
            const platform::cloud::DocumentSnapshot snap = co_await std::move(reading);
            const CloudValue *raisedBy = snap.exists() ? snap.data().find(QStringLiteral("raisedBy")) : nullptr;
            // Without a device id here nothing is called orphaned. A card that is missing or
            // already answered is not either: it goes on to the normal write, whose pending check
            // refuses it.
            orphaned = raisedBy && !here.isEmpty() && raisedBy->toString().trimmed() == here &&
                       cardStatus(snap.data()) == QLatin1String("pending_approval");
        } catch (const std::exception &e) {
            qDebug().noquote() << "[approvals] could not read" << cardId << ":" << e.what();
            // With the raiser unknown no answer is written, as it might be one that nobody carries
            // out.
            co_return Answer::notStored;
        }
        // The watch may have started while the card was read.
        if (orphaned && !_watching.contains(cardId)) {
            auto closing = _close(cardId, QStringLiteral("stopped"));
            const bool closed = co_await std::move(closing);
            // If another device answers between the read and the close, the close fails and the
            // result is notStored, not runEnded.
            co_return closed ? Answer::runEnded : Answer::notStored;
        }
    }
    CloudMap fields{{QStringLiteral("status"), approve ? QStringLiteral("approved") : QStringLiteral("denied")}};
    // "Always" is kept only with a yes; a no that asks for it is stored as a plain "denied".
    if (approve && always) fields.insert(QStringLiteral("always"), true);
    fields.insert(QStringLiteral("decidedAt"), CloudValue::serverTimestamp());
    // Which computer answered: only the one whose answer was taken says "You said …".
    if (const QString here = DevicePresence::instance().id().trimmed(); !here.isEmpty()) fields.insert(QStringLiteral("decidedOn"), here);
    auto merging = mergeWhilePending(*ref, fields);
    const bool stored = co_await std::move(merging);
    co_return stored ? Answer::stored : Answer::notStored;
}

QCoro::Task<> BrowserApprovalService::settle(QString cardId) {
    // The watch ends even when nobody is signed in any more, hence before the reference is looked
    // up.
    _stopWatching(cardId);
    const std::optional<DocumentReference> ref = cardDoc(cardId);
    if (!ref) co_return;
    try {
        // No pending check here, because the card has normally been answered by now. Merging
        // leaves that answer in place and only adds the time.
        auto writing = ref->set(CloudMap{{QStringLiteral("releasedAt"), CloudValue::serverTimestamp()}},
                                platform::cloud::SetOptions{true});
        co_await std::move(writing);
    } catch (const std::exception &) {
        // The answer was taken either way; the mark is only for other screens.
    }
}

// The result is dropped: if an answer got in first, the card keeps it, but the callbacks given to
// raise() no longer run.
QCoro::Task<> BrowserApprovalService::withdraw(QString cardId) {
    auto closing = _close(cardId, QStringLiteral("stopped"));
    co_await std::move(closing);
}

QCoro::Task<bool> BrowserApprovalService::_close(QString cardId, std::optional<QString> reason) {
    // From here on an answer no longer reaches the callbacks. A caller that gets false can look
    // with answerOf() for one that came first.
    _stopWatching(cardId);
    const std::optional<DocumentReference> ref = cardDoc(cardId);
    if (!ref) co_return false;
    // A time-out and a stop both end as "expired"; only closedReason tells them apart. expiredAt
    // comes from the server, closedAt from this computer's clock as text.
    CloudMap fields{{QStringLiteral("status"), QStringLiteral("expired")},
                    {QStringLiteral("expiredAt"), CloudValue::serverTimestamp()}};
    if (reason) {
        fields.insert(QStringLiteral("closedReason"), *reason);
        fields.insert(QStringLiteral("closedAt"), platform::text::isoUtc(platform::now()));
    }
    auto closing = mergeWhilePending(*ref, fields);
    co_return co_await std::move(closing);
}

// nullopt covers nobody signed in, a missing card, one that is pending or expired, and a failed
// read, so it does not prove that the card is still open. A denied card without "always" gives
// (false, false).
QCoro::Task<std::optional<std::pair<bool, bool>>> BrowserApprovalService::answerOf(QString cardId) {
    const std::optional<DocumentReference> ref = cardDoc(cardId);
    if (!ref) co_return std::nullopt;
    try {
        auto reading = ref->get();
        const platform::cloud::DocumentSnapshot snap = co_await std::move(reading);
        if (!snap.exists()) co_return std::nullopt;
        const QString status = cardStatus(snap.data());
        if (status != QLatin1String("approved") && status != QLatin1String("denied")) co_return std::nullopt;
        const CloudValue *always = snap.data().find(QStringLiteral("always"));
        co_return std::pair(status == QLatin1String("approved"), always && always->type() == CloudValue::Type::Bool && always->toBool());
    } catch (const std::exception &e) {
        qDebug().noquote() << "[approvals] could not read" << cardId << ":" << e.what();
        co_return std::nullopt;
    }
}

} // namespace qh
