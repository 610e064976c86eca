/*
 * Keeps a person's cards, boards and columns in the cloud database: it writes changes, turns live
 * queries into lists and answers one-off reads. Simple edits go through patch, which stamps
 * updated_at; that stamp orders the first live query and lets saveDraft and claimForLocalFire
 * notice a card that changed since the caller read it. Edits that depend on the stored card read
 * and write it inside a transaction. Live streams follow the sign-in state and use a generation
 * number to drop results that belong to an earlier user. Card writes throw LoopWriteRefused while
 * signed out, except the claim, which returns false; reads give empty results instead.
 */
#include "services/loops/loops_repository.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QSet>
#include <QUuid>
#include <memory>

#include "base/cloud/app_cloud.h"
#include "base/streams/shared_stream.h"
#include "services/loops/model/activity_assignment.h"
#include "services/loops/model/activity_merge.h"
#include "services/loops/model/card_presentation.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/chat/thread_documents.h"

namespace qh {

using platform::cloud::CloudException;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::DocumentReference;
using platform::cloud::DocumentSnapshot;
using platform::cloud::Query;
using platform::cloud::QuerySnapshot;

namespace {

// None covers both a cloud project that is not open and a person who is not signed in; callers
// treat the two alike.
std::optional<QString> repoUid() {
    auto *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) return std::nullopt;
    return auth->currentUser()->uid;
}

// The signed-in person's card collection; refuses while signed out.
platform::cloud::CollectionReference repoCards() {
    const std::optional<QString> uid = repoUid();
    auto *db = AppCloud::db();
    if (!uid || !db) throw LoopWriteRefused(QStringLiteral("Not signed in"));
    return db->collection(QStringLiteral("users/%1/loops").arg(*uid));
}

// The agreed time is used rather than the raw local clock, so stamps written here can be compared
// with the other times in this file, which come from the same source.
Json repoNowText() { return toStd(*Loop::_iso(AppCloud::agreedNow())); }

// An absent time becomes JSON null, not a missing key. In an update that difference matters: null
// clears the stored field, while a missing key would leave the old time in place.
Json repoTime(const Loop::Time &t) {
    const std::optional<QString> iso = Loop::_iso(t);
    return iso ? Json(toStd(*iso)) : Json();
}

bool repoIsNotFound(const CloudException &e) { return e.code() == platform::cloud::codes::NotFound; }

Json repoDocJson(const DocumentSnapshot &doc) { return platform::cloud::toJson(doc.data()); }

LoopPtr repoCard(const DocumentSnapshot &doc) {
    return std::make_shared<const Loop>(Loop::fromFirestore(doc.id(), repoDocJson(doc)));
}

// Cards of a one-off read, without invalidated documents and without documents
// that cannot be read as cards.
QList<LoopPtr> repoSnapshotCards(const QuerySnapshot &snapshot) {
    // The cache lives for this one call, so nothing read here carries over to a later read or to
    // another user. The live streams keep theirs between results instead.
    LoopDocCache cache;
    return cache.readSnapshot(snapshot);
}

} // namespace

std::optional<QString> LoopsRepository::uid() const { return repoUid(); }

// Gives the moment a card first fires. A due time with a clock time is used as it is; a due day
// alone fires at 09:00 local time, so a card due on 5 March without a time fires on 5 March at
// 09:00 whatever time of day the stored value holds. No due time means no firing.
LoopsRepository::Time LoopsRepository::initialFireAt(const Time &due, bool hasTime) {
    if (!due) return std::nullopt;
    if (hasTime) return due;
    const QDate day = QDateTime::fromMSecsSinceEpoch(due->millis(), Qt::LocalTime).date();
    return platform::Timestamp::fromDateTime(QDateTime(day, QTime(9, 0), Qt::LocalTime));
}

// Position of a card in a manual order. Without a stored sort_order it comes from the creation
// time, one unit for each 100 seconds: 1,700,000,000,000 ms gives 17,000,000. Newer cards thus get
// larger numbers, and values written by reorder share the same scale. A card with neither value
// counts as 0.
double LoopsRepository::orderOf(const Loop &card) {
    if (card.sortOrder) return *card.sortOrder;
    if (card.createdAt) return double(card.createdAt->millis()) / 100'000.0;
    return 0;
}

// ---- writes ----

QCoro::Task<LoopPtr> LoopsRepository::create(NewCard in) {
    // Taken first so that a signed-out caller is refused before any work is done.
    const auto cards = repoCards();
    const platform::Timestamp now = AppCloud::agreedNow();
    Loop card;
    // The id is made here rather than by the database, because the card needs it before the write
    // and the returned card must carry it.
    card.id = QStringLiteral("lp_") + QUuid::createUuid().toString(QUuid::Id128);
    card.text = in.text.trimmed();
    card.note = in.note.trimmed();
    card.kind = in.kind;
    card.origin = in.origin;
    // The state follows from the due time alone. It has to be "scheduled" for a dated card, since
    // the live view's third query selects cards by exactly that value.
    card.state = in.due ? QStringLiteral("scheduled") : QStringLiteral("committed");
    card.dueAt = in.due;
    card.nextFireAt = in.due ? initialFireAt(in.due, in.hasTime) : std::nullopt;
    card.hasTime = in.hasTime;
    card.repeatFreq = in.repeatFreq;
    card.repeatWeekdays = in.repeatWeekdays;
    card.createdAt = now;
    card.context = in.cardContext ? *in.cardContext : Json::object();
    Json doc = card.toFirestore();
    // Assignment fields are worked out from the finished card and laid over its document, so where
    // both hold the same key the assignment wins. A refusal is rethrown as LoopWriteRefused before
    // anything is stored, which leaves callers one exception type to handle.
    if (in.assignee || in.agentTask) {
        Json assignment;
        try {
            assignment = ActivityAssignment::fields(card, in.assignee, in.agentTask, now);
        } catch (const AssignmentRefused &e) {
            throw LoopWriteRefused(e.message());
        }
        for (auto it = assignment.begin(); it != assignment.end(); ++it) doc[it.key()] = it.value();
    }
    co_await cards.doc(card.id).set(CloudMap::fromJson(doc));
    // The result is read back from the JSON that was written, not copied from the local card, so
    // it includes the assignment fields that were added only to the document.
    co_return std::make_shared<const Loop>(Loop::fromFirestore(card.id, doc));
}

// Writes just the given fields and sets updated_at, replacing a value the caller may have put
// there. Returns false when the card no longer exists; other cloud errors reach the caller. It
// makes no check against the stored content, so edits that depend on it use a transaction instead.
QCoro::Task<bool> LoopsRepository::patch(QString id, Json fields) {
    const auto cards = repoCards();
    fields["updated_at"] = repoNowText();
    // An update, not a merge: a card deleted elsewhere must not come back as a
    // stub.
    try {
        co_await cards.doc(id).update(CloudMap::fromJson(fields));
    } catch (const CloudException &e) {
        if (repoIsNotFound(e)) co_return false;
        throw;
    }
    co_return true;
}

// Keys such as run.status change one entry inside the run map and leave its other entries alone.
// Passing a whole run object would replace the map.
QCoro::Task<bool> LoopsRepository::patchPath(QString id, Json fieldsByPath) {
    // The same write; update keys are field paths already.
    co_return co_await patch(std::move(id), std::move(fieldsByPath));
}

// Moves the card on by the given span, counted from its next firing, else its due time, but never
// from a moment already past. With a span of 15 minutes, a card set for 11:00 moves to 11:15,
// while one that was set for 10:00 and is snoozed at 10:20 moves to 10:35.
QCoro::Task<bool> LoopsRepository::snooze(Loop card, std::chrono::microseconds by) {
    const platform::Timestamp now = AppCloud::agreedNow();
    platform::Timestamp base = card.nextFireAt ? *card.nextFireAt : card.dueAt ? *card.dueAt : now;
    if (!(base > now)) base = now;
    const Json next = repoTime(platform::Timestamp::fromMicros(base.micros() + by.count()));
    // A snoozed card always has a clock time, or a later recalculation through initialFireAt would
    // move it to 09:00. The earlier due time is kept in snoozed_from, and the firing marks are
    // cleared because the new time has not fired yet.
    const Json fields = Json{{"due_at", next},
                             {"next_fire_at", next},
                             {"has_time", true},
                             {"state", "scheduled"},
                             {"snoozed_from", repoTime(card.dueAt)},
                             {"last_fired_at", nullptr},
                             {"fired_by", nullptr}};
    co_return co_await patch(card.id, fields);
}

// Without a due time the card leaves the schedule and goes back to "committed"; its firing marks
// are left as they were. With one, the next firing is worked out anew and the marks of the last
// firing are cleared.
QCoro::Task<bool> LoopsRepository::reschedule(Loop card, Time due, bool hasTime) {
    if (!due) {
        const Json cleared = {
            {"due_at", nullptr}, {"next_fire_at", nullptr}, {"has_time", false}, {"state", "committed"}};
        co_return co_await patch(card.id, cleared);
    }
    const Json fields = Json{{"due_at", repoTime(due)},  {"next_fire_at", repoTime(initialFireAt(due, hasTime))},
                             {"has_time", hasTime},      {"state", "scheduled"},
                             {"last_fired_at", nullptr}, {"fired_by", nullptr}};
    co_return co_await patch(card.id, fields);
}

namespace {

// Tells an idea's event that its card was closed; every failure is ignored.
QCoro::Task<> repoEchoIdea(Loop card, QString state) {
    const std::optional<QString> eventId = card.ideaEventId();
    const std::optional<QString> uid = repoUid();
    auto *db = AppCloud::db();
    if (!eventId || !uid || !db) co_return;
    try {
        const DocumentReference ref = db->doc(QStringLiteral("users/%1/action_required_events/%2").arg(*uid, *eventId));
        const DocumentSnapshot event = co_await ref.get();
        // Only an event still marked pending is dismissed, so an answer already given elsewhere is
        // not overwritten. The text "pending" is compared as a cloud value, so a missing status
        // does not match either.
        if (!event.exists() || event.data().value(QStringLiteral("status")) != CloudValue("pending")) co_return;
        const Json dismissal = Json{{"status", "dismissed"},
                                    {"updatedAt", repoNowText()},
                                    {"dismissedVia", "today_board"},
                                    {"loopState", toStd(state)}};
        co_await ref.update(CloudMap::fromJson(dismissal));
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[loops] idea echo failed: ") + QString::fromUtf8(e.what());
    }
}

} // namespace

// Closes a card as done or dropped, or reopens it for any other state. The passed state is not
// stored when reopening: a card with a due time becomes "scheduled" and one without becomes
// "committed". The run and the linked idea are updated afterwards in separate writes, and only if
// the card still existed.
QCoro::Task<bool> LoopsRepository::setState(Loop card, QString state) {
    const bool closing = state == QLatin1String("done") || state == QLatin1String("dropped");
    const QString stored = closing ? state : card.dueAt ? QStringLiteral("scheduled") : QStringLiteral("committed");
    // The same key serves both directions: closing stamps closed_at, which fetchClosedBetween
    // searches by, and reopening sets it to null so the card drops out of that range.
    Json fields = {{"state", toStd(stored)}, {"closed_at", closing ? repoNowText() : Json()}};
    const bool refire = !closing && card.dueAt;
    // Closing clears the next firing so that a finished card does not fire. Reopening derives it
    // again from the due time, since closing had removed it, and the old firing marks go with it.
    fields["next_fire_at"] = refire ? repoTime(initialFireAt(card.dueAt, card.hasTime)) : Json();
    if (refire) {
        fields["last_fired_at"] = nullptr;
        fields["fired_by"] = nullptr;
    }
    if (!co_await patch(card.id, std::move(fields))) co_return false;

    // A run still open ends together with its card: done when the card is done, cancelled when it
    // is dropped. Whether it is open is judged from the card the caller passed, not from a fresh
    // read.
    if (closing && card.runOpen()) {
        const Json closing = Json{{"run.status", state == QLatin1String("done") ? "done" : "cancelled"},
                                  {"run.finished_at", repoNowText()},
                                  {"run.updated_at", repoNowText()}};
        co_await patchPath(card.id, closing);
    } else if (!closing && card.runStatus() == QLatin1String("done")) {
        // A reopened card whose run had finished does not start again by itself. The run is put
        // into a waiting state that asks the person to continue, and its finish time is cleared.
        const Json reopening =
            Json{{"run.status", "needs_input"},     {"run.phase", "waiting_for_user"},
                 {"run.needs_kind", "interrupted"}, {"run.needs", "Reopened — continue when you are ready."},
                 {"run.finished_at", nullptr},      {"run.updated_at", repoNowText()}};
        co_await patchPath(card.id, reopening);
    }
    if (closing) co_await repoEchoIdea(card, state);
    co_return true;
}

QCoro::Task<> LoopsRepository::echoDone(Loop card) { co_await repoEchoIdea(std::move(card), QStringLiteral("done")); }

// Files a card away or restores it. The transaction judges the stored card rather than the
// caller's copy, so a run that began in the meantime can still block filing if archiveBlockReason
// gives a reason. Restoring has no such check; it only needs the card to exist, and it leaves a
// restored_at stamp.
QCoro::Task<> LoopsRepository::setArchived(Loop card, bool archive) {
    const auto cards = repoCards();
    const DocumentReference ref = cards.doc(card.id);
    auto handler = [ref, archive](platform::cloud::Transaction &tx) -> QCoro::Task<> {
        const DocumentSnapshot doc = co_await tx.get(ref);
        if (!doc.exists()) throw LoopWriteRefused(QStringLiteral("Task no longer exists"));
        if (archive) {
            const QString reason =
                CardPresentation::archiveBlockReason(Loop::fromFirestore(doc.id(), repoDocJson(doc)));
            if (!reason.isEmpty()) throw LoopWriteRefused(reason);
        }
        Json fields = {{"filed", archive}};
        if (!archive) fields["restored_at"] = repoNowText();
        fields["updated_at"] = repoNowText();
        tx.update(ref, CloudMap::fromJson(fields));
    };
    auto running = AppCloud::db()->runTransaction(std::move(handler));
    co_await std::move(running);
}

// Places a card between its new neighbours by writing only that card. Larger numbers stand higher:
// between 10 and 8 it gets 9, under a last card of 8 it gets 7, and over a first card of 10 it
// gets 11. With no neighbours it gets 0.
QCoro::Task<bool> LoopsRepository::reorder(Loop card, std::optional<Loop> above, std::optional<Loop> below) {
    double order = 0;
    if (above && below)
        order = (orderOf(*above) + orderOf(*below)) / 2;
    else if (above)
        order = orderOf(*above) - 1;
    else if (below)
        order = orderOf(*below) + 1;
    const Json fields = Json{{"sort_order", order}};
    co_return co_await patch(card.id, fields);
}

// None stores null, which takes the card out of its column; deleteBoard writes the same value.
QCoro::Task<bool> LoopsRepository::setColumn(Loop card, std::optional<QString> columnId) {
    const Json fields = Json{{"column_id", columnId ? Json(toStd(*columnId)) : Json()}};
    co_return co_await patch(card.id, fields);
}

// Changes who works on a card and what the task is, starting from the stored card so that an edit
// made elsewhere is taken into account. With runNow the assignment is worked out as if the card
// were not waiting for a date.
QCoro::Task<> LoopsRepository::assignTask(Loop card, std::optional<QString> assignee, std::optional<Json> task,
                                          bool runNow) {
    const auto cards = repoCards();
    const DocumentReference ref = cards.doc(card.id);
    auto handler = [ref, assignee, task, runNow](platform::cloud::Transaction &tx) -> QCoro::Task<> {
        const DocumentSnapshot doc = co_await tx.get(ref);
        if (!doc.exists()) throw LoopWriteRefused(QStringLiteral("This card no longer exists."));
        Loop stored = Loop::fromFirestore(doc.id(), repoDocJson(doc));
        // Running a repeating card now is one more occurrence: its schedule stays as it is.
        const bool keepSchedule = runNow && stored.repeats();
        // This changes the local copy only, ahead of the call that derives the fields. The stored
        // state changes only through the fields written below.
        if (runNow) stored.state = QStringLiteral("committed");
        Json fields;
        try {
            fields = ActivityAssignment::fields(stored, assignee, task, AppCloud::agreedNow());
        } catch (const AssignmentRefused &e) {
            throw LoopWriteRefused(e.message());
        }
        // An update leaves keys it does not name untouched. Erasing these three therefore keeps a
        // weekly card on its weekday after an extra run, while a one-off card run now loses its
        // due time, because that single occurrence is being used up.
        if (keepSchedule) {
            fields.erase("state");
            fields.erase("next_fire_at");
            fields.erase("due_at");
        } else if (runNow) {
            fields["due_at"] = nullptr;
            fields["has_time"] = false;
        }
        tx.update(ref, CloudMap::fromJson(fields));
    };
    auto running = AppCloud::db()->runTransaction(std::move(handler));
    co_await std::move(running);
}

// Saves an edited card, provided it is still the one the person opened. Comparing updated_at
// inside the transaction means a change by another device, or a firing claimed while the editor
// was open, leads to a refusal instead of being overwritten.
QCoro::Task<> LoopsRepository::saveDraft(Loop opened, Draft edit) {
    const auto cards = repoCards();
    const DocumentReference ref = cards.doc(opened.id);
    auto handler = [ref, opened, edit](platform::cloud::Transaction &tx) -> QCoro::Task<> {
        const DocumentSnapshot doc = co_await tx.get(ref);
        if (!doc.exists()) throw LoopWriteRefused(QStringLiteral("This card no longer exists."));
        const Json data = repoDocJson(doc);
        const Loop stored = Loop::fromFirestore(doc.id(), data);
        if (stored.updatedAt != opened.updatedAt)
            throw LoopWriteRefused(QStringLiteral("This card changed on another device. Reopen it before saving."));
        // The schedule is rewritten only when the due time or the has-time flag differs. Otherwise
        // a corrected typo in a reminder that has already fired would clear its firing marks and
        // set it to fire again.
        const bool timeChanged = stored.dueAt != edit.due || stored.hasTime != edit.hasTime;
        Json weekdays = Json::array();
        for (int d : edit.repeatWeekdays) weekdays.push_back(d);
        // The repeat map is written as a whole, so the parts the draft does not carry, day and
        // until, must be copied from the stored card or saving would wipe them.
        const Json *until = json::path(data, {"repeat", "until"});
        Json fields = {{"text", toStd(edit.text.trimmed())},
                       {"kind", toStd(edit.kind)},
                       {"note", toStd(edit.note.trimmed())},
                       {"context", edit.context},
                       {"repeat",
                        {{"freq", toStd(edit.repeatFreq)},
                         {"weekdays", weekdays},
                         {"day", stored.repeatDay ? Json(*stored.repeatDay) : Json()},
                         {"until", until ? *until : Json()}}}};
        if (timeChanged) {
            fields["due_at"] = repoTime(edit.due);
            fields["has_time"] = edit.due ? edit.hasTime : false;
            fields["next_fire_at"] = repoTime(initialFireAt(edit.due, edit.hasTime));
            fields["state"] = edit.due ? "scheduled" : "committed";
            fields["last_fired_at"] = nullptr;
            fields["fired_by"] = nullptr;
        }
        Json update;
        try {
            // The assignment rules get the last word on the fields: what they return is written,
            // not the map built above.
            update = ActivityAssignment::editFields(stored, fields, edit.assignee, edit.agentTask, AppCloud::agreedNow());
        } catch (const AssignmentRefused &e) {
            throw LoopWriteRefused(e.message());
        }
        tx.update(ref, CloudMap::fromJson(update));
    };
    auto running = AppCloud::db()->runTransaction(std::move(handler));
    co_await std::move(running);
}

// Claims one occurrence for this computer and moves the card on to its next one in the same
// transaction. If two computers both saw a firing at 09:00 today, the first stores tomorrow 09:00;
// the second then reads a value it did not expect and gets false. True means the caller owns this
// occurrence; false covers a lost claim, a changed card, a signed-out person and a failed
// transaction.
QCoro::Task<bool> LoopsRepository::claimForLocalFire(Loop card, Time nextOccurrence, QString executorDevice) {
    if (!repoUid() || !AppCloud::db()) co_return false;
    const DocumentReference ref = repoCards().doc(card.id);
    const std::optional<QString> expected = Loop::_iso(card.nextFireAt);
    const bool agentCard = bool(card.agentTask);
    auto handler = [ref, card, expected, agentCard, nextOccurrence,
                    executorDevice](platform::cloud::Transaction &tx) -> QCoro::Task<bool> {
        const DocumentSnapshot doc = co_await tx.get(ref);
        if (!doc.exists()) co_return false;
        const Json data = repoDocJson(doc);
        if (json::isTrue(data, "filed")) co_return false;
        // A missing key and a null both count as no firing time, which matches a card whose
        // nextFireAt is empty. Times are compared as text, so the stored value must be spelled the
        // way _iso writes it. Any other type is an error, not a mismatch.
        const Json *stored = json::member(data, "next_fire_at");
        if (stored && !stored->is_null() && !stored->is_string()) throw std::runtime_error("next_fire_at is not text");
        const std::optional<QString> storedText =
            stored && stored->is_string() ? std::optional(json::string(stored)) : std::nullopt;
        if (storedText != expected) co_return false;
        const Loop now = Loop::fromFirestore(doc.id(), data);
        // The firing time alone is not enough: a card reassigned or edited since the caller saw it
        // must not fire with the old content, because the run below is built from the caller's
        // copy.
        if (now.assignee != card.assignee || now.updatedAt != card.updatedAt) co_return false;
        // An agent card that already holds a run is not queued a second time, which keeps the
        // existing run's status and results from being replaced.
        if (agentCard && json::present(data, "run")) co_return false;

        const Json nowText = repoNowText();
        // When nothing follows, the next firing becomes null, so the card will not fire again,
        // while due_at keeps the date of the last occurrence. When there is a next one, both move
        // together.
        Json fields = {{"next_fire_at", repoTime(nextOccurrence)}};
        if (nextOccurrence) fields["due_at"] = repoTime(nextOccurrence);
        fields["last_fired_at"] = nowText;
        fields["fired_by"] = "desktop";
        fields["updated_at"] = nowText;
        if (agentCard) {
            const Json &task = *card.agentTask;
            const Json *prompt = json::present(task, "prompt");
            const Json *requires_ = json::present(task, "requires");
            // Queues the work in the same write as the claim, so an occurrence cannot be claimed
            // without its run. Without a prompt of its own the task uses the card's text, and
            // without an assignee the agent is "primary". The conversation id is derived from the
            // card, so card lp_ab gets chat_run_lp_ab.
            fields["run"] = Json{{"status", "queued"},
                                 {"phase", "queued"},
                                 {"agent_id", toStd(card.assignee.value_or(QStringLiteral("primary")))},
                                 {"prompt", prompt ? *prompt : Json(toStd(card.text))},
                                 {"requires", requires_ ? *requires_ : Json::array()},
                                 {"executor_device", toStd(executorDevice)},
                                 {"conversation_id", toStd(QStringLiteral("chat_run_") + card.id)},
                                 {"queued_at", nowText},
                                 {"updated_at", nowText}};
        }
        tx.update(ref, CloudMap::fromJson(fields));
        co_return true;
    };
    try {
        auto running = AppCloud::db()->runTransaction(std::move(handler));
        // The co_await inside the try matters: returning the task unawaited would let its errors
        // escape the catch below.
        co_return co_await std::move(running);
    } catch (const std::exception &e) {
        qDebug().noquote()
            << QStringLiteral("[loops] fire claim of %1 failed: %2").arg(card.id, QString::fromUtf8(e.what()));
        co_return false;
    }
}

// ---- the live view ----

namespace {

// One subscription of the live view: the auth listener and the three queries of
// the user.
struct LiveView : std::enable_shared_from_this<LiveView> {
    StreamSink<LoopsView> sink;
    platform::Subscription authSub;
    // Two levels of optional: the outer is empty until the first sign-in event, the inner is empty
    // when that event said signed out. Without the outer one, a first event of "signed out" would
    // look unchanged and listeners would get no view.
    std::optional<std::optional<QString>> lastUid;
    std::vector<platform::Subscription> queries;
    // Raised on each change of user. Query callbacks remember the number they were made with, so a
    // result already under way for the previous user is dropped.
    std::uint64_t generation = 0;
    bool cancelled = false;

    LoopDocCache caches[3];
    // One list for each query, empty until that query has answered. An empty list is an answer; an
    // empty optional is not.
    std::optional<QList<LoopPtr>> lists[3];
    bool hasMore = false;
    bool fromCache = false;
    std::optional<DocumentSnapshot> lastDoc;

    // Starts afresh for a new user. A repeated event for the same user changes nothing, which
    // keeps the running queries. Otherwise the old queries are cancelled and the caches, lists and
    // paging data cleared before anything is opened, so cards of two users cannot be mixed.
    void onAuth(const std::optional<platform::cloud::CloudUser> &user) {
        if (cancelled) return;
        std::optional<QString> uid = user ? std::optional(user->uid) : std::nullopt;
        if (lastUid && *lastUid == uid) return;
        lastUid = uid;
        for (auto &q : queries) q.cancel();
        queries.clear();
        const std::uint64_t gen = ++generation;
        for (int i = 0; i < 3; ++i) {
            caches[i] = LoopDocCache();
            lists[i].reset();
        }
        hasMore = fromCache = false;
        lastDoc.reset();
        if (!uid) {
            if (sink.data) sink.data(LoopsView());
            return;
        }
        auto *db = AppCloud::db();
        if (!db) {
            if (sink.error) sink.error(std::make_exception_ptr(std::runtime_error("the cloud database is not open")));
            return;
        }
        const auto col = db->collection(QStringLiteral("users/%1/loops").arg(*uid));
        // Recent cards alone would miss a live run or a scheduled card that has not been touched
        // for a long time and lies beyond the first page. The other two queries fetch those
        // whatever their age.
        const Query shapes[3] = {
            col.orderBy("updated_at", platform::cloud::Direction::Descending).limit(LoopsRepository::PageSize),
            col.where("run.status", "in",
                      platform::cloud::CloudArray{"queued", "running", "waiting_for_editor", "waiting_for_desktop",
                                                  "needs_input", "paused"})
                .limit(LoopsRepository::LiveRunLimit),
            col.where("state", "==", "scheduled").limit(LoopsRepository::ScheduledLimit)};
        const std::weak_ptr<LiveView> weak = weak_from_this();
        for (int i = 0; i < 3; ++i) {
            platform::cloud::ListenOptions options;
            // Only the first query reports metadata changes, because only its fromCache flag is
            // shown in the view. Without it, a move from cached to confirmed data with the same
            // cards would go unnoticed.
            options.includeMetadataChanges = i == 0;
            queries.push_back(shapes[i].onSnapshot(
                [weak, gen, i](const QuerySnapshot &snap) {
                    auto self = weak.lock();
                    if (self && !self->cancelled && self->generation == gen) self->onResult(i, snap);
                },
                [weak, gen](const CloudException &error) {
                    auto self = weak.lock();
                    if (self && !self->cancelled && self->generation == gen && self->sink.error)
                        self->sink.error(std::make_exception_ptr(error));
                },
                options));
        }
    }

    // Stores one query's answer and publishes the merged view. Paging data comes from the first
    // query alone, as that is the order fetchOlder continues.
    void onResult(int i, const QuerySnapshot &snap) {
        lists[i] = caches[i].readSnapshot(snap);
        if (i == 0) {
            // A full page is taken to mean there may be more. When the total is exactly one page,
            // the following fetchOlder returns nothing and reports no more.
            hasMore = snap.size() >= LoopsRepository::PageSize;
            fromCache = snap.metadata().fromCache;
            // The cursor is the last raw document, not the last card, so a document that was
            // skipped as unreadable does not upset paging.
            lastDoc = snap.empty() ? std::nullopt : std::optional(snap.docs().back());
        }
        // Nothing is published until all three have answered, so listeners do not see a partial
        // board at start-up. After that each single answer publishes a new view.
        if (!lists[0] || !lists[1] || !lists[2]) return;
        LoopsView view;
        view.cards = mergeActivitySnapshots({*lists[0], *lists[1], *lists[2]});
        view.hasMore = hasMore;
        view.fromCache = fromCache;
        view.lastDoc = lastDoc;
        if (sink.data) sink.data(view);
    }

    // The flag is set first, so a sign-in event or result that still arrives finds the view closed
    // and does nothing.
    void cancel() {
        cancelled = true;
        for (auto &q : queries) q.cancel();
        queries.clear();
        authSub.cancel();
    }
};

const QString kLoopsStreamTag = QStringLiteral("LoopsRepository.live");

} // namespace

// Gives the one stream that streamLoopsView listeners share, kept in the registry under its tag,
// so that several screens do not each open their own three queries.
SharedStream<LoopsView> &LoopsRepository::sharedLoops() {
    auto make = [] {
        auto source = [](StreamSink<LoopsView> sink) -> platform::Subscription {
            auto *auth = AppCloud::auth();
            if (!auth) throw std::runtime_error("the cloud project is not open");
            auto live = std::make_shared<LiveView>();
            live->sink = std::move(sink);
            // The sink is in place before this listener is attached, so the first sign-in event
            // already has somewhere to go. The listener holds the view weakly; the returned
            // subscription is what keeps it alive.
            live->authSub = auth->authStateChanges([weak = std::weak_ptr<LiveView>(live)](const auto &user) {
                if (auto self = weak.lock()) self->onAuth(user);
            });
            return platform::Subscription([live] { live->cancel(); });
        };
        return std::make_shared<SharedStream<LoopsView>>(source);
    };
    return *platform::Registry::instance().obtain<SharedStream<LoopsView>>(
        make, platform::PutOptions{.tag = kLoopsStreamTag, .permanent = true});
}

platform::Subscription LoopsRepository::streamLoopsView(std::function<void(const LoopsView &)> onView,
                                                        ErrorFn onError) {
    return sharedLoops().listen(std::move(onView), std::move(onError));
}

platform::Subscription LoopsRepository::streamLoops(CardsFn onCards, ErrorFn onError) {
    return streamLoopsView([onCards = std::move(onCards)](const LoopsView &view) { onCards(view.cards); },
                           std::move(onError));
}

// ---- one-off reads ----

QCoro::Task<LoopsView> LoopsRepository::fetchOlder(DocumentSnapshot cursor) {
    const std::optional<QString> uid = repoUid();
    auto *db = AppCloud::db();
    if (!uid || !db) co_return LoopsView();
    const QuerySnapshot snap = co_await db->collection(QStringLiteral("users/%1/loops").arg(*uid))
                                   .orderBy("updated_at", platform::cloud::Direction::Descending)
                                   .startAfter(cursor)
                                   .limit(PageSize)
                                   .get();
    LoopsView view;
    view.cards = repoSnapshotCards(snap);
    view.hasMore = snap.size() >= PageSize;
    if (!snap.empty()) view.lastDoc = snap.docs().back();
    co_return view;
}

// Includes the start and excludes the end, so adjoining days do not both count a card closed at
// midnight. The bounds are compared as ISO text, the form in which setState stores closed_at. Open
// cards hold null there and do not match, and ClosedLimit caps the result.
QCoro::Task<QList<LoopPtr>> LoopsRepository::fetchClosedBetween(platform::Timestamp start, platform::Timestamp end) {
    const std::optional<QString> uid = repoUid();
    auto *db = AppCloud::db();
    if (!uid || !db) co_return QList<LoopPtr>();
    const QuerySnapshot snap = co_await db->collection(QStringLiteral("users/%1/loops").arg(*uid))
                                   .where("closed_at", ">=", *Loop::_iso(start))
                                   .where("closed_at", "<", *Loop::_iso(end))
                                   .limit(ClosedLimit)
                                   .get();
    co_return repoSnapshotCards(snap);
}

// Streams cards whose run needs attention, with its own query and cache apart from the shared live
// view. A change of user cancels the query and clears the cache; signing out sends an empty list.
// Without an auth service the subscription is empty and no callback is made.
platform::Subscription LoopsRepository::streamWaitingRuns(CardsFn onCards, ErrorFn onError) {
    auto *auth = AppCloud::auth();
    if (!auth) return {};
    struct Waiting {
        std::optional<std::optional<QString>> lastUid;
        platform::Subscription query;
        LoopDocCache cache;
        std::uint64_t generation = 0;
    };
    auto state = std::make_shared<Waiting>();
    // Kept behind a shared pointer so that the returned subscription can hold and cancel it
    // together with the query.
    auto authSub = std::make_shared<platform::Subscription>();
    *authSub = auth->authStateChanges([state, onCards, onError](const auto &user) {
        std::optional<QString> uid = user ? std::optional(user->uid) : std::nullopt;
        if (state->lastUid && *state->lastUid == uid) return;
        state->lastUid = uid;
        state->query.cancel();
        state->cache = LoopDocCache();
        const std::uint64_t gen = ++state->generation;
        auto *db = AppCloud::db();
        if (!uid || !db) {
            onCards({});
            return;
        }
        std::weak_ptr<Waiting> weak = state;
        state->query =
            db->collection(QStringLiteral("users/%1/loops").arg(*uid))
                .where("run.status", "in",
                       platform::cloud::CloudArray{"needs_input", "failed", "abandoned", "waiting_for_editor"})
                .limit(WaitingLimit)
                .onSnapshot(
                    [weak, gen, onCards](const QuerySnapshot &snap) {
                        auto s = weak.lock();
                        if (s && s->generation == gen) onCards(s->cache.readSnapshot(snap));
                    },
                    [onError](const CloudException &e) {
                        if (onError) onError(std::make_exception_ptr(e));
                    });
    });
    return platform::Subscription([state, authSub] {
        authSub->cancel();
        state->query.cancel();
    });
}

QCoro::Task<LoopPtr> LoopsRepository::fetchLoop(QString id) {
    const std::optional<QString> uid = repoUid();
    auto *db = AppCloud::db();
    if (!uid || !db || id.isEmpty()) co_return LoopPtr();
    const DocumentSnapshot doc = co_await db->doc(QStringLiteral("users/%1/loops/%2").arg(*uid, id)).get();
    if (!doc.exists()) co_return LoopPtr();
    co_return repoCard(doc);
}

// Lists conversations open in a browser elsewhere. This is extra information, so a failed read
// gives an empty list instead of an error.
QCoro::Task<QStringList> LoopsRepository::openBrowserChats(QString deviceId) {
    const std::optional<QString> uid = repoUid();
    auto *db = AppCloud::db();
    if (!uid || !db) co_return QStringList();
    try {
        const QuerySnapshot snap = co_await db->collection(QStringLiteral("users/%1/agent_sessions").arg(*uid))
                                       .orderBy("lastSeen", platform::cloud::Direction::Descending)
                                       .limit(BrowserSessionLimit)
                                       .get();
        QList<Json> sessions;
        for (const DocumentSnapshot &doc : snap.docs()) sessions << platform::cloud::toJson(doc.data());
        co_return browserChatsOf(sessions, AppCloud::agreedNow(), deviceId);
    } catch (const std::exception &) {
        co_return QStringList();
    }
}

// Picks the sessions that count as open, in the order given. A session without a client field
// counts as a browser, and a blank deviceId switches off the filter that skips this computer. Two
// sessions on the same conversation yield its id twice.
QStringList LoopsRepository::browserChatsOf(const QList<Json> &sessions, platform::Timestamp now,
                                            const QString &deviceId) {
    // Ten minutes in milliseconds. With now at 1,000,000 the cutoff is 400,000: a session last
    // seen at 400,000 is kept and one at 399,999 is dropped. A lastSeen that is missing or not a
    // number drops the session too.
    const std::int64_t cutoff = now.millis() - 600'000;
    const QString device = deviceId.trimmed();
    QStringList out;
    for (const Json &s : sessions) {
        const Json *client = json::present(s, "client");
        if (client && json::text(client) != QLatin1String("browser")) continue;
        if (!device.isEmpty() && json::text(s, "executorDevice").trimmed() == device) continue;
        if (!json::text(s, "supersededBy").trimmed().isEmpty()) continue;
        const Json *seen = json::member(s, "lastSeen");
        if (!seen || !seen->is_number() || seen->get<double>() < double(cutoff)) continue;
        const QString conversation = json::text(s, "conversationId").trimmed();
        if (conversation.isEmpty()) continue;
        out << ThreadDocuments::conversationIdFor(conversation);
    }
    return out;
}

} // namespace qh

// ---- boards and columns ----

namespace qh {

namespace {

// Follows the signed-in person and listens to one of their collections; each result is read
// record by record, a record that cannot be read is skipped and logged by id.
template <typename T>
platform::Subscription repoFollowCollection(const QString &name, std::function<T(const QString &, const Json &)> read,
                                            std::function<void(const QList<T> &, bool signedIn)> onList,
                                            LoopsRepository::ErrorFn onError) {
    auto *auth = AppCloud::auth();
    if (!auth) {
        // The flag tells a signed-out or unavailable state from a signed-in person whose
        // collection is empty; both give an empty list.
        onList({}, false);
        return {};
    }
    struct Follow {
        std::optional<std::optional<QString>> lastUid;
        platform::Subscription query;
        std::uint64_t generation = 0;
    };
    auto state = std::make_shared<Follow>();
    auto authSub = std::make_shared<platform::Subscription>();
    *authSub = auth->authStateChanges([state, name, read, onList, onError](const auto &user) {
        std::optional<QString> uid = user ? std::optional(user->uid) : std::nullopt;
        if (state->lastUid && *state->lastUid == uid) return;
        state->lastUid = uid;
        state->query.cancel();
        const std::uint64_t gen = ++state->generation;
        auto *db = AppCloud::db();
        if (!uid || !db) {
            onList({}, false);
            return;
        }
        const std::weak_ptr<Follow> weak = state;
        state->query = db->collection(QStringLiteral("users/%1/%2").arg(*uid, name))
                           .onSnapshot(
                               [weak, gen, name, read, onList](const QuerySnapshot &snap) {
                                   auto s = weak.lock();
                                   if (!s || s->generation != gen) return;
                                   QList<T> items;
                                   for (const DocumentSnapshot &doc : snap.docs()) {
                                       // The try sits inside the loop so that one unreadable
                                       // record costs only itself and the rest of the list still
                                       // arrives.
                                       try {
                                           items << read(doc.id(), repoDocJson(doc));
                                       } catch (const std::exception &e) {
                                           qDebug().noquote() << "[LoopsRepository] skipped" << name << "record"
                                                              << doc.id() << ":" << e.what();
                                       }
                                   }
                                   onList(items, true);
                               },
                               [onError](const CloudException &e) {
                                   if (onError) onError(std::make_exception_ptr(e));
                               });
    });
    return platform::Subscription([state, authSub] {
        authSub->cancel();
        state->query.cancel();
    });
}

} // namespace

platform::Subscription LoopsRepository::streamBoards(std::function<void(const QList<Board> &)> onBoards,
                                                     ErrorFn onError) {
    return repoFollowCollection<Board>(
        Board::collectionName, &Board::fromFirestore,
        [onBoards](const QList<Board> &boards, bool) { onBoards(boards); }, std::move(onError));
}

// A person with no stored columns, or no one signed in, gets the default set, so the board has
// columns to show in either case.
platform::Subscription LoopsRepository::streamColumns(std::function<void(const QList<BoardColumn> &)> onColumns,
                                                      ErrorFn onError) {
    return repoFollowCollection<BoardColumn>(
        BoardColumn::collectionName, &BoardColumn::fromFirestore,
        [onColumns](const QList<BoardColumn> &columns, bool) {
            onColumns(columns.isEmpty() ? BoardColumn::defaults() : _healed(columns));
        },
        std::move(onError));
}

// Regroups the columns by board and lets withBuiltIns complete each group. Boards keep the order
// in which they first appear, because the hash has none: rows from boards X, main, X come out as
// X, then main. The main board is added even when it has no rows, since it must be shown with its
// built-in columns.
QList<BoardColumn> LoopsRepository::_healed(const QList<BoardColumn> &columns) {
    QStringList boardOrder;
    QHash<QString, QList<BoardColumn>> groups;
    for (const BoardColumn &c : columns) {
        if (!groups.contains(c.boardId)) boardOrder << c.boardId;
        groups[c.boardId] << c;
    }
    if (!groups.contains(Board::mainId)) boardOrder << Board::mainId;
    QList<BoardColumn> out;
    for (const QString &board : boardOrder) out << BoardColumn::withBuiltIns(groups.value(board), board);
    return out;
}

// Makes the stored columns of one board equal to the given list: rows of that board not in the
// list are removed, the others written with their index as position. The caller must therefore
// pass the complete list; a partial one deletes the rest. Removals and writes share one batch, so
// listeners do not get a half-saved set.
QCoro::Task<> LoopsRepository::saveColumns(QList<BoardColumn> columns, QString boardId) {
    const std::optional<QString> uid = repoUid();
    auto *db = AppCloud::db();
    if (!uid || !db) co_return;
    const auto col = db->collection(BoardColumn::collection(*uid));
    const QuerySnapshot stored = co_await col.get();
    QSet<QString> keep;
    for (const BoardColumn &c : columns) keep.insert(c.id);
    auto batch = db->batch();
    for (const DocumentSnapshot &doc : stored.docs()) {
        QString owner = json::scalarText(repoDocJson(doc), "board_id").trimmed();
        // A column stored without a board belongs to the main board. Without this rule such rows
        // would match no board and could not be removed.
        if (owner.isEmpty()) owner = Board::mainId;
        if (owner == boardId && !keep.contains(doc.id())) batch.remove(col.doc(doc.id()));
    }
    for (qsizetype i = 0; i < columns.size(); ++i)
        batch.set(col.doc(columns[i].id), CloudMap::fromJson(columns[i].toFirestore(int(i))));
    co_await batch.commit();
}

// Replaces the whole board document, so fields that toFirestore leaves out are lost. The main
// board is not written, and a signed-out call does nothing without raising an error.
QCoro::Task<> LoopsRepository::saveBoard(Board board) {
    const std::optional<QString> uid = repoUid();
    auto *db = AppCloud::db();
    if (!uid || !db || board.isMain()) co_return;
    const DocumentReference ref = db->collection(Board::collection(*uid)).doc(board.id);
    CloudMap data = CloudMap::fromJson(board.toFirestore());
    co_await ref.set(std::move(data));
}

// Removes a board with its columns in one batch, then takes the given cards out of their columns;
// the cards themselves are kept. The caller chooses the cards, as none are looked up here. The
// main board cannot be deleted.
QCoro::Task<> LoopsRepository::deleteBoard(Board board, QList<LoopPtr> cards) {
    const std::optional<QString> uid = repoUid();
    auto *db = AppCloud::db();
    if (!uid || !db || board.isMain()) co_return;
    const auto columns = db->collection(BoardColumn::collection(*uid));
    const QuerySnapshot owned = co_await columns.where("board_id", "==", board.id).get();
    auto batch = db->batch();
    for (const DocumentSnapshot &doc : owned.docs()) batch.remove(columns.doc(doc.id()));
    batch.remove(db->collection(Board::collection(*uid)).doc(board.id));
    co_await batch.commit();
    Json outOfColumn = Json::object();
    outOfColumn["column_id"] = nullptr;
    for (const LoopPtr &card : cards) {
        if (!card) continue;
        const QString id = card->id;
        // One update for each card, after the batch. A card deleted in the meantime makes patch
        // return false, which is ignored so that the loop goes on; any other cloud error ends it.
        co_await patch(id, outOfColumn);
    }
}

} // namespace qh
