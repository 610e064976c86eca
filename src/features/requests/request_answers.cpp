/*
 * Routes a pressed button to the channel that fits the request's source and reduces the outcome to
 * a bool. Event answers are translated into a decision and a response, device answers go to
 * ThreadApprovals, run questions send the button's label, and gates become approve or reject. The
 * respond and run channels are looked up in the registry on each use; a missing channel, a missing
 * id they need or an exception ends as false.
 */
#include "features/requests/request_answers.h"
#include "features/requests/thread_approvals.h"
#include "platform/async/error_text.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"

namespace qh {

namespace {
// The registered channels, or none at all; held for the whole call.
std::shared_ptr<const RequestAnswers::Channels> answerChannels() {
    if (auto registered = platform::Registry::instance().tryFind<RequestAnswers::Channels>()) return registered;
    // One shared empty set stands in when nothing is registered, so callers test only the function
    // inside, not the pointer.
    static const auto none = std::make_shared<const RequestAnswers::Channels>();
    return none;
}
} // namespace

QString RequestAnswers::eventDecision(const RequestModel &request, const QString &value) {
    if (request.kind == RequestKind::approval) {
        if (value == QLatin1String("no") || value == QLatin1String("reject")) return QStringLiteral("reject");
        if (value == QLatin1String("once") || value == QLatin1String("run") || value == QLatin1String("approve"))
            return QStringLiteral("approve");
    }
    // Reached by every kind other than approval, and by an approval whose value is none of those
    // above.
    return QStringLiteral("submitted");
}

Json RequestAnswers::eventResponse(const QString &value) {
    static const QString prefix = QStringLiteral("rating:");
    if (value.startsWith(prefix)) {
        bool ok = false;
        // "rating:4" gives {"rating": 4}. "rating:x" fails to parse and falls through to {"value":
        // "rating:x"}.
        const qlonglong rating = value.mid(prefix.size()).toLongLong(&ok, 10);
        if (ok) return Json{{"rating", rating}};
    }
    return Json{{"value", toStd(value)}};
}

bool RequestAnswers::runAnswerTaken(const Json &result) {
    if (!json::isTrue(result, "success")) return false;
    // Only an explicit false for resumed turns a success into a failure; a result without that
    // field counts as taken.
    return !json::isFalse(result, "resumed");
}

QCoro::Task<bool> RequestAnswers::respond(QString eventId, EventAnswer answer) {
    // The shared pointer lives in the coroutine frame, so the channel referenced below stays alive
    // across the await even if the registration changes meanwhile.
    const auto channels = answerChannels();
    const auto &channel = channels->respond;
    if (!channel) {
        qDebug().noquote() << "[RequestAnswers] no respond channel installed";
        co_return false;
    }
    co_return co_await channel(std::move(eventId), std::move(answer));
}

QCoro::Task<bool> RequestAnswers::event(RequestModel request, QString value, std::optional<QString> words) {
    if (request.needsEventId.isEmpty()) co_return false;
    EventAnswer answer{eventDecision(request, value), eventResponse(value), std::move(words)};
    co_return co_await respond(request.needsEventId, std::move(answer));
}

QCoro::Task<bool> RequestAnswers::runAnswer(RequestModel request, QString label) {
    if (request.sourceId.isEmpty()) co_return false;
    const auto channels = answerChannels();
    const auto &channel = channels->answerRun;
    if (!channel) {
        qDebug().noquote() << "[RequestAnswers] no run channel installed";
        co_return false;
    }
    // The run receives the label the person saw, not the button's id, along with the question it
    // answers.
    const Json result = co_await channel(request.sourceId, label, request.questionId);
    co_return runAnswerTaken(result);
}

QCoro::Task<bool> RequestAnswers::send(RequestModel request, RequestButton button, std::optional<QString> words) {
    // The awaits must stay inside this try: a task returned without awaiting it would throw past
    // the catch and break the promise not to throw.
    try {
        switch (request.source) {
        case RequestSource::event: co_return co_await event(request, button.id, std::move(words));
        case RequestSource::device:
            // Only the three known values reach the record; anything else is no answer.
            co_return co_await ThreadApprovals::send(request.sourceId, button.id, nullptr);
        case RequestSource::run:
            // A run's approval is answered through its event, without the typed words. A run's
            // question goes to the run itself, and other combinations are not taken.
            if (request.kind == RequestKind::approval && !request.needsEventId.isEmpty())
                co_return co_await event(request, button.id, std::nullopt);
            if (request.kind == RequestKind::question) co_return co_await runAnswer(request, button.label);
            co_return false;
        case RequestSource::gate: {
            if (request.needsEventId.isEmpty()) co_return false;
            // The role decides here, not the id: any button that is not primary rejects, with "no"
            // as its value.
            const bool yes = button.role == RequestButtonRole::primary;
            EventAnswer answer{yes ? QStringLiteral("approve") : QStringLiteral("reject"),
                               Json{{"value", yes ? "once" : "no"}}, std::nullopt};
            co_return co_await respond(request.needsEventId, std::move(answer));
        }
        case RequestSource::other: co_return false;
        }
    } catch (...) {
        qDebug().noquote() << "[RequestAnswers] send failed:" << platform::errorText(std::current_exception());
    }
    // Reached after a caught exception, so a failed send reads as not taken.
    co_return false;
}

} // namespace qh
