/*
 * Takes a typed message as the answer to a request open in the same thread and presses the
 * matching button. read() collects the open requests, has the message checked against each title,
 * then either answers the single request or, when several seem to be meant, returns a question
 * asking which one. The requests come from stored approvals and from computer asks, which
 * registered hooks turn into cards; without those hooks there is nothing to answer. An absent
 * outcome means the message was not handled as an answer, and failures or time-outs along the way
 * end the same way.
 */
#include "services/agent/loop/typed_reply_guard.h"
#include <QDebug>
#include <QRegularExpression>
#include <exception>
#include <memory>
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "platform/async/result_slot.h"
#include "platform/async/subscription.h"
#include "platform/async/when_all.h"
#include "platform/async/with_timeout.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/agent/runs/contract_tables.h"
#include "services/agent/tools/web_client.h"
#include "services/device/browser/browser_approval_service.h"

namespace qh {

namespace {

// The registered hooks; none registered reads as all missing.
TypedReplyGuard::RequestHooks replyRequestHooks() {
    // The hooks are returned by value, so callers keep their own copy across a wait.
    const auto hooks = platform::Registry::instance().tryFind<TypedReplyGuard::RequestHooks>();
    return hooks ? *hooks : TypedReplyGuard::RequestHooks{};
}

QString replySignedInUid() {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    return auth && auth->currentUser() ? auth->currentUser()->uid : QString();
}

// Reads one request against the message; a time-out or a failure reads as "neither".
QCoro::Task<QString> replyCheckWithin(TypedReplyGuard::ReplyCheck check, QString question, QString message) {
    try {
        QCoro::Task<QString> asked = check(std::move(question), std::move(message));
        co_return co_await platform::withTimeout(std::move(asked), Contract::intentTimeout());
    } catch (...) {
        // Catching here keeps one failed check from spoiling the others that read() waits for
        // together.
        co_return QStringLiteral("neither");
    }
}

// The server's pending approvals of the thread, as their cards.
QCoro::Task<QList<OpenRequest>> replyServerApprovals(QString uid, QString threadId) {
    QList<OpenRequest> out;
    const auto build = replyRequestHooks().approvalCard;
    platform::cloud::CloudDb *db = AppCloud::db();
    // Without a card builder the documents could not be used, so the query is not sent at all.
    if (!build || !db) co_return out;
    const auto query = db->collection(QStringLiteral("users"))
                           .doc(uid)
                           .collection(QStringLiteral("agent_approvals"))
                           .where(QStringLiteral("conversationId"), QStringLiteral("=="), platform::cloud::CloudValue(threadId))
                           .where(QStringLiteral("status"), QStringLiteral("=="), platform::cloud::CloudValue(QStringLiteral("pending")))
                           .limit(TypedReplyGuard::MaxRequests);
    const platform::cloud::QuerySnapshot snapshot = co_await query.get();
    for (const auto &doc : snapshot.docs()) {
        const Json data = platform::cloud::toJson(doc.data());
        QString id = json::jsonTextWithNull(json::member(data, "id")).trimmed();
        // The document's own id stands in when the data carries none.
        if (id.isEmpty()) id = doc.id();
        const QString question = json::jsonTextWithNull(json::present(data, "question"));
        const QDateTime at = TypedReplyGuard::timeOf(json::valueOf(data, "createdAt"));
        // A builder may give no card, and that approval is then left out. In the braces below the
        // members are evaluated left to right, so the title is read before the model is moved
        // away.
        if (std::optional<RequestModel> model = build(data, id, question, at))
            out << OpenRequest{id, model->title, std::move(*model), at};
    }
    co_return out;
}

// The first list of open computer asks of the thread, or none within the read limit.
QCoro::Task<QList<OpenRequest>> replyComputerAsks(QString threadId, bool liveTurnHere) {
    QList<OpenRequest> out;
    const auto build = replyRequestHooks().computerAskCard;
    if (!build) co_return out;
    // Shared between the callbacks and the waiting task, so it stays alive for whichever finishes
    // last, also after the time limit has passed.
    auto slot = std::make_shared<platform::ResultSlot<BrowserApprovalService::Cards>>();
    platform::Subscription subscription = BrowserApprovalService::instance().pendingFor(
        threadId, [slot](const BrowserApprovalService::Cards &cards) { slot->setValue(cards); }, liveTurnHere,
        [slot](std::exception_ptr error) { slot->setError(error); });
    // The slot is passed as a parameter rather than captured: the lambda is a temporary that is
    // gone after this statement, while the coroutine's frame keeps its own copy of the parameter.
    QCoro::Task<BrowserApprovalService::Cards> first = [](std::shared_ptr<platform::ResultSlot<BrowserApprovalService::Cards>> s)
        -> QCoro::Task<BrowserApprovalService::Cards> { co_return co_await s->take(); }(slot);
    const BrowserApprovalService::Cards rows =
        co_await platform::withTimeoutOr(std::move(first), TypedReplyGuard::ReadLimit, BrowserApprovalService::Cards());
    // One list is enough here; later changes to the open asks are not followed.
    subscription.cancel();
    for (const auto &row : rows) {
        std::optional<RequestModel> model = build(row);
        if (!model) continue;
        const Json data = platform::cloud::toJson(row);
        const QString id = json::jsonTextWithNull(json::member(data, "id"));
        out << OpenRequest{id, model->title, std::move(*model), TypedReplyGuard::timeOf(json::valueOf(data, "createdAt"))};
    }
    co_return out;
}

} // namespace

QString TypedReplyOutcome::answeredLine() const {
    // The pressed button's label comes before the plain yes or no, so the line repeats what the
    // person would have seen on the card.
    const QString word = !answer.isEmpty() ? answer : (yes ? QStringLiteral("yes") : QStringLiteral("no"));
    Json values = Json::object();
    values["answer"] = toStd(word);
    const QString lead = Contract::word(QStringLiteral("answered"), values);
    const QString title = request ? TypedReplyGuard::bare(request->title) : QString();
    // Covers both an outcome without a request and a title of which bare() leaves nothing, such as
    // "?".
    if (title.isEmpty()) return lead + QLatin1Char('.');
    return lead + QStringLiteral(" to \"") + title + QStringLiteral("\".");
}

// read() reaches the outside through these three members, so setting another function there
// replaces that step without touching the rules in read().
TypedReplyGuard::TypedReplyGuard()
    : openRequestsIn(&TypedReplyGuard::defaultOpenRequestsIn),
      replyCheck(&TypedReplyGuard::defaultReplyCheck),
      answerAsItsButton(&TypedReplyGuard::defaultAnswerAsItsButton) {}


QCoro::Task<std::optional<TypedReplyOutcome>> TypedReplyGuard::read(QString message, QString threadId, bool answerOnly,
                                                                    bool turnLiveHere) const {
    // The guard may go away while this waits: work on copies.
    const OpenRequestsIn openIn = openRequestsIn;
    const ReplyCheck check = replyCheck;
    const AnswerAsItsButton press = answerAsItsButton;
    const QString text = message.trimmed();
    const QString thread = threadId.trimmed();
    // A blank message, a missing thread or a long text is no answer, and this is settled before
    // anything is fetched.
    if (text.isEmpty() || thread.isEmpty() || text.size() > MaxReplyChars) co_return std::nullopt;

    QList<OpenRequest> requests;
    try {
        QCoro::Task<QList<OpenRequest>> open = openIn(thread, turnLiveHere);
        const QList<OpenRequest> all = co_await platform::withTimeout(std::move(open), ReadLimit);
        for (const OpenRequest &request : all) {
            // A request without a title has nothing to check the message against or to name in a
            // question. It is skipped before counting, so it takes no place in the limit.
            if (request.title.trimmed().isEmpty()) continue;
            requests << request;
            if (requests.size() == MaxRequests) break;
        }
    } catch (...) {
        co_return std::nullopt;
    }
    if (requests.isEmpty()) co_return std::nullopt;
    // With answerOnly the caller wants an answer or nothing, so the question about several
    // requests is ruled out before any check is sent.
    if (answerOnly && requests.size() != 1) co_return std::nullopt;

    std::vector<QCoro::Task<QString>> checks;
    for (const OpenRequest &request : requests) checks.push_back(replyCheckWithin(check, request.title, text));
    const std::vector<QString> answers = co_await platform::whenAll(std::move(checks));
    // "neither" is what remains for unrelated messages, failures and time-outs alike.
    const auto clear = [](const QString &a) { return a == QLatin1String("yes") || a == QLatin1String("no"); };

    if (requests.size() > 1) {
        // With several requests open no button is pressed, even if just one check is clear.
        // Answers of yes, neither and no make two clear ones, so the question goes out and names
        // all three requests; yes, neither and neither give no outcome.
        if (std::count_if(answers.begin(), answers.end(), clear) < 2) co_return std::nullopt;
        TypedReplyOutcome outcome;
        outcome.line = line(requests);
        co_return outcome;
    }
    if (!clear(answers.front())) co_return std::nullopt;
    const bool yes = answers.front() == QLatin1String("yes");
    std::optional<QString> pressed;
    try {
        pressed = co_await press(requests.front(), yes);
    } catch (...) {
        co_return std::nullopt;
    }
    // An absent label means that the press did not go through, so the message must not be reported
    // as an answer.
    if (!pressed) co_return std::nullopt;
    TypedReplyOutcome outcome;
    outcome.request = requests.front();
    outcome.yes = yes;
    outcome.answer = *pressed;
    co_return outcome;
}

QCoro::Task<QList<OpenRequest>> TypedReplyGuard::defaultOpenRequestsIn(QString threadId, bool liveTurnHere) {
    const QString uid = replySignedInUid();
    if (uid.isEmpty()) co_return {};
    QList<OpenRequest> out = co_await replyServerApprovals(uid, threadId);
    out << co_await replyComputerAsks(threadId, liveTurnHere);
    // Oldest first, which matters because read() keeps the first MaxRequests. The stable sort
    // leaves approvals ahead of computer asks with the same time.
    std::stable_sort(out.begin(), out.end(), [](const OpenRequest &a, const OpenRequest &b) { return a.askedAt < b.askedAt; });
    co_return out;
}

// Asks the server how the message relates to the question. A missing endpoint, a status other than
// 200 or an unreadable body gives "neither"; the time limit is added by replyCheckWithin.
QCoro::Task<QString> TypedReplyGuard::defaultReplyCheck(QString question, QString message) {
    const QString neither = QStringLiteral("neither");
    const QString endpoint = Contract::intentReplyEndpoint();
    if (endpoint.isEmpty()) co_return neither;
    WebClient client;
    const QUrl url(EnvConfig::serverOrigin() + endpoint);
    Json body = Json::object();
    body["question"] = toStd(question);
    body["message"] = toStd(message);
    QCoro::Task<std::optional<platform::net::Response>> posted = client.postJson(url, std::move(body));
    const std::optional<platform::net::Response> response = co_await std::move(posted);
    if (!response || response->status != 200) co_return neither;
    // With exceptions turned off, bad JSON gives a discarded value, which fails the object test
    // below.
    const Json reply = Json::parse(response->body.toStdString(), nullptr, false);
    if (!reply.is_object()) co_return neither;
    const QString answer = json::jsonTextWithNull(json::member(reply, "answer")).trimmed().toLower();
    // Only the two exact words pass, so read() need not deal with other wording from the server.
    co_return answer == QLatin1String("yes") || answer == QLatin1String("no") ? answer : neither;
}

// Finds the card's button for yes or no and sends it through the registered hook. The label is
// returned only after send reports success; no matching button, no hook or a refused send gives
// absent.
QCoro::Task<std::optional<QString>> TypedReplyGuard::defaultAnswerAsItsButton(OpenRequest request, bool yes) {
    const std::optional<RequestButton> button = buttonFor(request.model, yes);
    const auto send = replyRequestHooks().send;
    if (!button || !send) co_return std::nullopt;
    const bool sent = co_await send(request.model, *button);
    if (!sent) co_return std::nullopt;
    co_return button->label;
}

// Device requests are matched by button id, "allow" or "deny", the others by role. The first match
// in the card's order wins.
std::optional<RequestButton> TypedReplyGuard::buttonFor(const RequestModel &model, bool yes) {
    for (const RequestButton &button : model.buttons) {
        const bool match = model.source == RequestSource::device
                               ? button.id == (yes ? QLatin1String("allow") : QLatin1String("deny"))
                               : button.role == (yes ? RequestButtonRole::primary : RequestButtonRole::decline);
        if (match) return button;
    }
    return std::nullopt;
}

// Makes a title fit inside a quoted phrase: runs of blanks become one, closing marks go, then the
// length is cut. " Publish  the video?! " becomes "Publish the video".
QString TypedReplyGuard::bare(const QString &text) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    static const QRegularExpression trailing(QStringLiteral("[?.!\\s]+$"));
    QString out = text.trimmed();
    out.replace(spaces, QStringLiteral(" "));
    out.remove(trailing);
    if (out.size() > MaxTitleChars) {
        // One character is kept free for the ellipsis, so the result stays within MaxTitleChars;
        // blanks at the cut are dropped so that none stands before it.
        QString head = out.left(MaxTitleChars - 1);
        while (!head.isEmpty() && head.back().isSpace()) head.chop(1);
        out = head + QStringLiteral("…");
    }
    return out;
}

QString TypedReplyGuard::line(const QList<OpenRequest> &requests) {
    QStringList quoted;
    for (const OpenRequest &request : requests) quoted << QLatin1Char('"') + bare(request.title) + QLatin1Char('"');
    QString joined;
    // Two titles read "A" or "B"; three read "A", "B" or "C", with the last one taken off the list
    // first so that commas join just the others.
    if (quoted.size() <= 2) {
        joined = quoted.join(QStringLiteral(" or "));
    } else {
        const QString last = quoted.takeLast();
        joined = quoted.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
    }
    return QStringLiteral("Which one do you mean: ") + joined + QLatin1Char('?');
}

// Accepts a map with "__timestamp" in microseconds or an ISO text. Anything else, including a text
// that does not parse, counts as now, so an undated request sorts after those with past times.
QDateTime TypedReplyGuard::timeOf(const Json &value) {
    const QDateTime now = platform::now().toDateTime();
    if (const Json *micros = json::member(value, "__timestamp"); micros && micros->is_number())
        return platform::Timestamp::fromMicros(micros->get<std::int64_t>()).toDateTime();
    if (value.is_string()) {
        const QDateTime parsed = QDateTime::fromString(fromStd(value.get<std::string>()).trimmed(), Qt::ISODateWithMs);
        if (parsed.isValid()) return parsed;
    }
    return now;
}

} // namespace qh
