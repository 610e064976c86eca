/*
 * Picks the device asks that belong under one turn of a chat thread and carries the person's
 * answer back. turnFor gives the time window, cards filters the delivered records by thread and
 * window, and send stores a decision through BrowserApprovalService. An ask without a conversation
 * id matches a thread only while it waits, so its card carries a callback into remember, and the
 * per-person memory filled there keeps it visible once answered. The caller has to hand the card's
 * onAnswered to send for that to work.
 */
#include "features/requests/thread_approvals.h"
#include "base/cloud/app_cloud.h"
#include <QPointer>
#include <QSet>
#include <algorithm>
#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "platform/registry/process_instance.h"
#include "platform/time/clock.h"
#include "services/device/browser/browser_approval_service.h"
#include "services/device/channel/device_presence.h"

namespace qh {

namespace {

struct AnsweredAsk {
    Json record;
    ApprovalCardAnswer answer;
    QDateTime at;
};

// Answers given from a thread to asks raised outside any thread; per person, so a new
// sign-in starts without them.
struct AnsweredDeviceAsks {
    QHash<QString, QList<AnsweredAsk>> byThread;
};

// The start is included and the end is not, so with neighbouring turns 10:00 to 10:05 and 10:05 to
// 10:09 an ask at 10:05 falls only in the second. An undated ask passes only when the window has
// no end.
bool outsideWindow(const std::optional<QDateTime> &created, const ThreadApprovals::Options &o) {
    if (!created) return o.before.has_value();
    return (o.after && *created < *o.after) || (o.before && !(*created < *o.before));
}

} // namespace

QString ThreadApprovalCard::key() const { return QStringLiteral("browser_approval_") + json::text(record, "id"); }

// The card's own answer and times replace those derived from the record, so a remembered answer
// shows even though its stored record was still waiting.
RequestModel ThreadApprovalCard::model() const {
    DeviceAskFields f = RequestFrom::deviceAskFields(record, AppCloud::agreedNow().toDateTime(), DevicePresence::instance().id());
    f.outcome = answer;
    f.answeredAt = answeredAt;
    f.askedAt = ThreadApprovals::askedAt(record);
    return RequestFrom::deviceFields(f);
}

// With person 10:00, agent 10:01, agent 10:02, person 10:05, index 2 gives 10:00 to 10:05 and
// index 1 gives none, because another agent message follows it.
std::optional<ThreadApprovals::Window> ThreadApprovals::turnFor(const QList<ThreadMessageStamp> &messages, int index,
                                                                bool hasOlderMessages) {
    if (index < 0 || index >= messages.size() || messages[index].fromPerson) return std::nullopt;
    Window w;
    if (index + 1 < messages.size()) {
        if (!messages[index + 1].fromPerson) return std::nullopt;
        w.end = messages[index + 1].at;
    }
    bool found = false;
    for (int i = index - 1; i >= 0; --i) {
        if (messages[i].fromPerson) {
            w.start = messages[i].at;
            found = true;
            break;
        }
    }
    // The turn's opening message is not loaded yet, so the oldest loaded message bounds the
    // window; with nothing older the start stays open.
    if (!found && hasOlderMessages) w.start = messages.front().at;
    return w;
}

std::optional<ApprovalCardAnswer> ThreadApprovals::outcome(const Json &record, const QDateTime &now) {
    return RequestFrom::deviceOutcome(record, now);
}

std::optional<QDateTime> ThreadApprovals::askedAt(const Json &record) {
    const Json *created = json::member(record, "createdAt");
    // A value without the "__timestamp" member counts as no time.
    if (!created || !json::member(*created, "__timestamp")) return std::nullopt;
    return RequestFrom::date(created);
}

std::optional<QDateTime> ThreadApprovals::answeredAt(const Json &record) {
    const Json *decided = json::member(record, "decidedAt");
    if (!decided || !json::member(*decided, "__timestamp")) return std::nullopt;
    return RequestFrom::date(decided);
}

void ThreadApprovals::remember(const QString &threadId, const Json &record, ApprovalCardAnswer answer, const QDateTime &at) {
    const QString key = threadId.trimmed();
    if (key.isEmpty()) return;
    platform::personState<AnsweredDeviceAsks>()->byThread[key].append(AnsweredAsk{record, answer, at});
}

QList<ThreadApprovalCard> ThreadApprovals::cards(const QList<platform::cloud::CloudMap> &records, const Options &o,
                                                 const QDateTime &now) {
    struct Row {
        std::optional<QDateTime> created;
        ThreadApprovalCard card;
    };
    QList<Row> rows;
    QSet<QString> seen;
    const QString thread = o.threadId.trimmed();

    // Remembered asks are all answered, so a waiting-only list skips them. They go in before the
    // delivered records, so for an id found in both the remembered answer wins.
    if (!o.waitingOnly) {
        const auto memory = platform::personState<AnsweredDeviceAsks>();
        for (auto it = memory->byThread.cbegin(); it != memory->byThread.cend(); ++it) {
            if (it.key() != thread && !BrowserApprovalService::sameThread(it.key(), thread)) continue;
            for (const AnsweredAsk &a : it.value()) {
                const auto created = askedAt(a.record);
                if (outsideWindow(created, o)) continue;
                const QString id = json::text(a.record, "id");
                if (seen.contains(id)) continue;
                seen.insert(id);
                rows.append(Row{created, ThreadApprovalCard{a.record, a.answer, a.at, {}}});
            }
        }
    }

    for (const platform::cloud::CloudMap &map : records) {
        const Json record = platform::cloud::toJson(map);
        const QString conversation = RequestFrom::s(record, "conversationId");
        const std::optional<ApprovalCardAnswer> settled = outcome(record, now);
        // A conversation id decides alone, settled or not. Without one, only a waiting ask can
        // match, by belongsToThread.
        const bool mine = !conversation.isEmpty()
                              ? !thread.isEmpty() && BrowserApprovalService::sameThread(conversation, thread)
                              : !settled && BrowserApprovalService::belongsToThread(map, o.threadId, o.liveTurnHere);
        if (!mine) continue;
        const auto created = askedAt(record);
        if (outsideWindow(created, o)) continue;
        const QString id = json::text(record, "id");
        if (seen.contains(id)) continue;
        seen.insert(id);
        if (o.waitingOnly && settled) continue;
        ThreadApprovalCard card{record, settled, std::nullopt, {}};
        if (settled) {
            // Lapsing is nobody's answer, so such a card gets no answer time.
            if (*settled != ApprovalCardAnswer::lapsed) card.answeredAt = answeredAt(record);
        } else if (conversation.isEmpty() && !thread.isEmpty()) {
            // Captures copies, since the answer can come after this list and its records are gone.
            card.onAnswered = [thread, record](ApprovalCardAnswer answer, QDateTime at) { remember(thread, record, answer, at); };
        }
        rows.append(Row{created, std::move(card)});
    }

    // Undated cards go last; equal times keep their order, remembered before delivered.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.created && b.created) return *a.created < *b.created;
        return a.created.has_value() && !b.created.has_value();
    });
    QList<ThreadApprovalCard> out;
    for (Row &row : rows) out.append(std::move(row.card));
    return out;
}

QCoro::Task<bool> ThreadApprovals::send(QString id, QString value, std::function<void(ApprovalCardAnswer, QDateTime)> onAnswered) {
    // "always" approves like "allow" and also sets the last argument of answer() below.
    const bool allow = value == QLatin1String("allow") || value == QLatin1String("always");
    if (!allow && value != QLatin1String("deny")) {
        qDebug().noquote() << "[ThreadApprovals] refused an unknown answer value";
        co_return false;
    }
    auto answering = BrowserApprovalService::instance().answer(id, allow, value == QLatin1String("always"));
    const BrowserApprovalService::Answer outcome = co_await std::move(answering);
    if (outcome == BrowserApprovalService::Answer::runEnded) {
        // The card now shows the run as stopped; the person is told why nothing happened.
        platform::Message m;
        m.kind = QStringLiteral("snackbar");
        m.title = QStringLiteral("Nothing was done");
        m.text = QStringLiteral("The run that asked this ended when Quarnhold closed. Ask again to run it.");
        m.duration = std::chrono::seconds(8);
        platform::Navigator::instance().snackbar().show(std::move(m));
        // The ask is settled as stopped, so this counts as handled and answers true.
        if (onAnswered) onAnswered(ApprovalCardAnswer::stopped, AppCloud::agreedNow().toDateTime());
        co_return true;
    }
    const bool stored = outcome == BrowserApprovalService::Answer::stored;
    // When storing fails the callback is not called, so nothing is remembered as answered.
    if (stored && onAnswered)
        onAnswered(allow ? ApprovalCardAnswer::allowed : ApprovalCardAnswer::denied, AppCloud::agreedNow().toDateTime());
    co_return stored;
}

} // namespace qh
