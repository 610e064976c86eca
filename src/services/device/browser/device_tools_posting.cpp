// The device-tool face of posting through the posting browser: argument checks, the tie to a
// post the person approved beforehand, the person's consent, and the answers to the model.
#include <QUrl>
#include <stdexcept>
#include "platform/async/result_slot.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/device/browser/browser_approval_service.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/browser/posting_services.h"
#include "services/device/dispatcher/device_errands.h"

namespace qh {

namespace {
using namespace std::chrono_literals;

constexpr int kPostDetailLimit = 280;

const QString kEarlierTryWarning = QStringLiteral(
    "An earlier try may already have posted this. Approve only if you checked the account and it is not there.");

// A refusal is an ordinary answer, not an exception: callers wrap it as a successful tool result,
// so the model can read the short reason and the explanation.
Json postRefusal(const char *reason, const QString &error) {
    return Json{{"ok", false}, {"refused", reason}, {"error", toStd(error)}};
}

// Never returns. Inside whatsAppStatus() the throw is caught and becomes an "ok": false answer;
// from the two browser tools it leaves through the caller's co_await.
[[noreturn]] void postingMissing(const char *what) {
    throw std::runtime_error(std::string("\"") + what + "\" is not available on this computer yet.");
}

// A list argument as texts; a lone value counts as a list of one.
QStringList postingTexts(const Json &map, std::string_view key) {
    // Nothing present gives an empty list. Order and duplicates are kept, so comparing two of
    // these lists also compares the order of the media.
    QStringList out;
    const Json *v = json::present(map, key);
    if (!v) return out;
    if (!v->is_array()) {
        out << json::text(v).trimmed();
        return out;
    }
    for (const Json &item : *v) out << json::text(&item).trimmed();
    return out;
}

// Serves test runs only: a call without dry_run is turned away first, and the service is then sent
// a literal true rather than the caller's value.
QCoro::Task<DeviceToolResult> whatsAppStatus(Json arguments, std::shared_ptr<PostingServices> services) {
    if (!json::isTrue(arguments, "dry_run"))
        co_return DeviceToolResult::success(postRefusal(
            "not_approved", QStringLiteral("A WhatsApp Status goes out only from an approved story card (publish "
                                           "placement: \"story\"). Use dry_run:true to test it.")));
    const Json *media = json::member(arguments, "media_urls");
    // Exactly one item in a real array is required. A lone text is refused here, although
    // postingTexts() would accept it as a list of one.
    if (!media || !media->is_array() || media->size() != 1)
        co_return DeviceToolResult::success(
            Json{{"ok", false},
                 {"error", "A WhatsApp Status is one picture or one video (media_urls with one Quarnhold storage link)."}});
    try {
        if (!services || !services->localService) postingMissing("whatsapp.post_status");
        Json params{{"media_url", toStd(json::text(&(*media)[0]))},
                    {"caption", toStd(json::text(arguments, "caption"))},
                    {"dry_run", true}};
        auto invoking = services->localService(QStringLiteral("whatsapp.post_status"), std::move(params), 180s);
        const Json result = co_await std::move(invoking);
        Json answer{{"ok", true}, {"platform", "whatsapp"}};
        // The service's fields are laid over the defaults, so its own "ok": false replaces the
        // true set above. A result that is not an object adds nothing.
        if (result.is_object())
            for (auto it = result.begin(); it != result.end(); ++it) answer[it.key()] = it.value();
        co_return DeviceToolResult::success(std::move(answer));
    } catch (const std::exception &e) {
        co_return DeviceToolResult::success(
            Json{{"ok", false}, {"platform", "whatsapp"}, {"error", e.what()}});
    }
}
} // namespace

QString DeviceTools::_postApprovalDetail(const QString &caption, bool confirmedNotPosted) {
    // The cut counts UTF-16 units: a caption of 300 shows its first 280 and an ellipsis, while one
    // of exactly 280 is shown whole.
    QString detail = caption.size() > kPostDetailLimit ? caption.left(kPostDetailLimit) + QStringLiteral("…") : caption;
    // Added after the cut and in front of the caption, so a long caption cannot push the warning
    // out of sight.
    if (confirmedNotPosted) detail = kEarlierTryWarning + QStringLiteral("\n\n") + detail;
    return detail;
}

// Gives the first mismatch in the order platform, caption, media, account, or none when the call
// matches the approval. The platform must come in lower case, as _socialPostBrowser() passes it,
// because only the payload's names are lowered here.
std::optional<QString> DeviceTools::_approvedPostRefusal(const QString &platform, const Json &arguments,
                                                         const Json &payload) {
    QStringList platforms;
    if (const Json *list = json::member(payload, "platforms"); list && list->is_array())
        for (const Json &p : *list) platforms << json::text(&p).toLower();
    // An approval without a list of platforms covers none of them, so it is refused here rather
    // than read as an approval for everything.
    if (!platforms.contains(platform))
        return QStringLiteral("The approved post does not include ") + platform + QStringLiteral(". Post only to: ") +
               platforms.join(QStringLiteral(", ")) + QStringLiteral(".");
    // Line breaks and runs of blanks may change on the way; the words may not.
    if (json::text(arguments, "caption").simplified() != json::text(payload, "caption").simplified())
        return QStringLiteral("The caption differs from the approved one. Use the approved caption exactly; nothing "
                              "was posted.");
    // The approval covers these very media and this account, not just the words.
    if (postingTexts(arguments, "media_urls") != postingTexts(payload, "media_urls"))
        return QStringLiteral("The media differ from the approved post. Use the approved media exactly; nothing was "
                              "posted.");
    // An approved card names its account per platform, under "targets".
    QString approvedAccount = json::text(payload, "account").trimmed();
    // A target for this platform replaces the general account. With "account": "A" and a target
    // "B" for linkedin, a linkedin post must name B, while a platform without a target must still
    // name A.
    if (const Json *targets = json::object(json::member(payload, "targets")))
        if (const Json *target = json::object(json::member(*targets, platform.toStdString().c_str())))
            approvedAccount = json::scalarText(*target, "account").trimmed();
    // Apart from outer blanks the names must be identical, including case. Two empty names match,
    // so a call may leave the account out only when the approval names none.
    if (json::text(arguments, "account").trimmed() != approvedAccount)
        return QStringLiteral("The account differs from the approved one (") +
               (approvedAccount.isEmpty() ? QStringLiteral("none named") : approvedAccount) +
               QStringLiteral("). Post only as the approved account; nothing was posted.");
    return std::nullopt;
}

// A real post passes three gates in order: the match with an approval given beforehand, the guard,
// and the person's card when there was no such approval. Each gate that fails ends the call before
// attempt() runs, which is the step that posts, so new checks belong above it.
QCoro::Task<DeviceToolResult> DeviceTools::_socialPostBrowser(Json arguments, Progress onProgress, bool remote,
                                                              PostingRun run) {
    // Held by this coroutine for its whole run, so the services outlive the long wait for the
    // person even if the member is replaced meanwhile.
    const std::shared_ptr<PostingServices> services = postingInUse();
    const QString platform = json::text(arguments, "platform").toLower();
    if (platform == QLatin1String("whatsapp")) {
        auto status = whatsAppStatus(std::move(arguments), services);
        co_return co_await std::move(status);
    }

    // A dry run publishes nothing: no checks, no ledger, no card.
    if (!json::isTrue(arguments, "dry_run")) {
        // All three parts are needed. A scheduled run whose payload is missing or is not an object
        // gets no shortcut and goes to the person's card like any other post.
        const bool approvedPost =
            run.approvedScheduledPost && run.approvedPayload && run.approvedPayload->is_object();
        if (approvedPost) {
            if (const std::optional<QString> refusal = _approvedPostRefusal(platform, arguments, *run.approvedPayload))
                co_return DeviceToolResult::success(postRefusal("not_approved", *refusal));
        }

        if (!services || !services->guard) postingMissing("social_post_browser");
        // The model's claim that nothing was posted earlier counts only when a card will follow,
        // where the person sees the warning. For a post approved beforehand no card is shown, so
        // the claim is dropped.
        const bool confirmedNotPosted = !approvedPost && json::isTrue(arguments, "confirmed_not_posted");
        auto guarding = services->guard(arguments, confirmedNotPosted);
        // An answer from the guard ends the call before a card is raised, so the person is not
        // asked about a post it has already stopped; none lets the post go on.
        if (std::optional<Json> answer = co_await std::move(guarding)) co_return DeviceToolResult::success(std::move(*answer));

        if (!approvedPost) {
            // This one id ties the steps together: the card is raised, closed, looked up and
            // settled under it, and the progress message carries it as "approval_id".
            const QString id = QStringLiteral("post_") + QString::number(platform::Clock::current().now().micros());
            const QString action =
                QStringLiteral("Post to ") + platform + QStringLiteral(" as ") + json::text(arguments, "account");
            const QString detail = _postApprovalDetail(json::text(arguments, "caption"),
                                                       json::isTrue(arguments, "confirmed_not_posted"));
            const bool attendedCall = _attendedFor(arguments, remote);

            // The person's answer, from any device, or none when the time runs out: first wins.
            auto decision = std::make_shared<platform::ResultSlot<std::optional<bool>>>();
            BrowserApprovalService::RaiseOptions options;
            if (!agentId.isEmpty()) options.agentId = agentId;
            options.conversationId = _conversationFor(arguments, run.runConversationId);
            options.requester = _requesterOf(arguments);
            BrowserApprovalService &cards = BrowserApprovalService::instance();
            // The slot exists before the card does, so an answer that arrives while raising is
            // still under way has a place to land. The callback shares ownership of the slot; the
            // timer below holds it weakly and does nothing once it is gone.
            auto raising = cards.raise(action, id, attendedCall, detail,
                                       [decision](bool approved) { decision->setValue(approved); },
                                       json::text(arguments, "runId").trimmed(),
                                       QStringLiteral("app://social/") + platform, std::move(options));
            const ApprovalReach reach = co_await std::move(raising);
            // An attended call needs the card to be written, an unattended one needs it to be
            // delivered. Otherwise waiting is pointless, and the card is closed so that it does
            // not stay open after this call has answered.
            if (!(attendedCall ? reach.written : reach.delivered)) {
                auto closing = cards._close(id);
                co_await std::move(closing);
                co_return DeviceToolResult::success(postRefusal(
                    "nobody_to_ask", QStringLiteral("This post needs the person's OK, and neither their phone nor their "
                                                    "computer could be reached. Nothing was posted. Tell them, and ask "
                                                    "them to open Quarnhold and try again.")));
            }
            if (onProgress)
                onProgress(Json{{"summary", "Needs your approval"},
                                {"detail", toStd(action)},
                                {"status", "approval_required"},
                                {"approval_id", toStd(id)}});

            const std::chrono::seconds limit(remote ? remotePostApprovalWaitSeconds : postApprovalWaitSeconds);
            // The clock starts after the card has been raised, so slow delivery does not shorten
            // the person's time to answer.
            platform::TimerHandle timer = platform::Clock::current().singleShot(
                std::chrono::duration_cast<platform::Micros>(limit), [weak = std::weak_ptr(decision)] {
                    if (auto d = weak.lock()) d->setValue(std::nullopt);
                });
            const std::optional<bool> answer = co_await decision->take();
            timer.cancel();
            // There are three outcomes: yes, no, and none for a timeout. None starts as a refusal,
            // and only a stored answer found below can turn it into an approval.
            bool approved = answer.value_or(false);
            if (!answer) {
                // Closing doubles as the test for a late answer: when it returns false, the stored
                // answer is read and its first value is the approval. If nothing is stored, the
                // post stays refused and nothing is settled.
                auto closing = cards._close(id);
                // Answered on one of the person's devices as the time ran out: that answer stands.
                if (!co_await std::move(closing)) {
                    auto reading = BrowserApprovalService::answerOf(id);
                    const std::optional<std::pair<bool, bool>> stored = co_await std::move(reading);
                    approved = stored && stored->first;
                    if (stored) {
                        auto settling = cards.settle(id);
                        co_await std::move(settling);
                    }
                }
            } else {
                auto settling = cards.settle(id);
                co_await std::move(settling);
            }
            // A plain no and a timeout get the same answer, which also tells the model not to look
            // for another route.
            if (!approved)
                co_return DeviceToolResult::success(
                    Json{{"ok", false},
                         {"approval", "denied"},
                         {"error", "The person did not approve this post. Nothing was posted. Do not retry it another "
                                   "way."}});
        }
    }

    // Dry runs come straight here, so this hook is checked apart from the guard. The dry_run flag
    // travels inside the arguments, and nothing else tells attempt() that this is a test.
    if (!services || !services->attempt) postingMissing("social_post_browser");
    auto attempting = services->attempt(std::move(arguments), onProgress);
    co_return DeviceToolResult::success(co_await std::move(attempting));
}

// Runs one step of a sponsored ad: check the arguments, confirm the person's approval if the step
// changes something, then run the routine for that step and shape its result.
QCoro::Task<DeviceToolResult> DeviceTools::_linkedinSponsorBrowser(Json arguments, Progress onProgress) {
    const std::shared_ptr<PostingServices> services = postingInUse();
    // Every hook is tested before the first is called, so an incomplete set stops the tool before
    // it has done anything.
    if (!services || !services->sponsorCheckArgs || !services->sponsorRoutineArgs || !services->sponsorChangesSomething ||
        !services->sponsorGrantRefusal || !services->sponsorRoutineFor || !services->sponsorAnswer ||
        !services->runRoutine || !services->avatarOf || !services->avatarIdOf)
        postingMissing("linkedin_sponsor_browser");

    const QString step = json::text(arguments, "step").trimmed().toLower();
    if (const std::optional<QString> refusal = services->sponsorCheckArgs(step, arguments))
        co_return DeviceToolResult::success(Json{{"ok", false}, {"step", toStd(step)}, {"error", toStd(*refusal)}});

    // The campaign for the approval lookup is read from these prepared arguments, the same ones
    // the routine receives, so both work on the same campaign.
    const Json routineArgs = services->sponsorRoutineArgs(arguments);
    if (services->sponsorChangesSomething(step)) {
        // The ad must already be approved by the person, for this account, campaign and post.
        const QString campaign = json::text(routineArgs, "campaign");
        const QString avatarId = json::text(arguments, "avatar_id").trimmed();
        // Encoding keeps each value in its place: "a/b&c" becomes "a%2Fb%26c" and cannot add a
        // path segment or a query field.
        const QString path = QStringLiteral("/api/ads/linkedin/member-post/") +
                             QString::fromLatin1(QUrl::toPercentEncoding(campaign)) + QStringLiteral("?avatar_id=") +
                             QString::fromLatin1(QUrl::toPercentEncoding(avatarId));
        auto reading = _seams.errands->getJson(path);
        // The approval is fetched anew for each changing step. If the request throws, the
        // exception leaves this method and the routine does not run.
        const Json grant = co_await std::move(reading);
        if (const std::optional<QString> refusal = services->sponsorGrantRefusal(grant, arguments))
            co_return DeviceToolResult::success(Json{{"ok", false},
                                                     {"step", toStd(step)},
                                                     {"refused", "not_approved"},
                                                     {"error", toStd(*refusal)}});
    }

    const std::optional<QString> routine = services->sponsorRoutineFor(step);
    // Reached when the argument check let a step through that has no routine. This is thrown,
    // unlike the refusals above, which are answers to the model.
    if (!routine) throw std::invalid_argument("no routine for step \"" + toStd(step) + "\"");
    auto running = services->runRoutine(*routine, routineArgs, services->avatarOf(arguments),
                                        services->avatarIdOf(arguments), std::move(onProgress));
    const Json result = co_await std::move(running);
    co_return DeviceToolResult::success(services->sponsorAnswer(step, result, arguments));
}

// A set given to this object wins over the registered one. The result may be null, so callers test
// the pointer as well as the hook they need.
std::shared_ptr<PostingServices> DeviceTools::postingInUse() const {
    return posting ? posting : platform::Registry::instance().tryFind<PostingServices>();
}

} // namespace qh
