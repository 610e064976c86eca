// The account check: the platform's check routine looks on the account for a post that may
// already be live, behind every page job already on the chain.
#include "platform/async/error_text.h"
#include "platform/json_fields.h"
#include <QDebug>
#include "services/device/browser/social_post_browser.h"

namespace qh {

// The work is queued on _chain, so it does not drive the browser in the middle of another job. An
// exception is logged and becomes a default Check, which does not claim that the account was
// looked at.
QCoro::Task<PostOutcomes::Check> SocialPostBrowser::findPosted(Json arguments, platform::Timestamp since) {
    auto job = [this, arguments = std::move(arguments), since]() -> QCoro::Task<PostOutcomes::Check> {
        try {
            auto looking = _findPosted(arguments, since);
            co_return co_await std::move(looking);
        } catch (...) {
            qDebug().noquote() << "[SocialPostBrowser] the account check failed:" << platform::errorText(std::current_exception());
            co_return PostOutcomes::Check{};
        }
    };
    co_return co_await _chain.run(std::move(job));
}

// Two empty answers differ here: a default Check means the look could not be made, while checked
// set with no url means the account was read and the post was not found.
QCoro::Task<PostOutcomes::Check> SocialPostBrowser::_findPosted(Json arguments, platform::Timestamp since) {
    // A story leaves nothing on the account to look at.
    if (json::text(arguments, "placement").trimmed().toLower() == QLatin1String("story")) co_return PostOutcomes::Check{};
    auto choosing = _backend();
    const std::optional<Backend> backend = co_await std::move(choosing);
    if (!backend) co_return PostOutcomes::Check{};
    // Set before any browser call, since _tabs falls back to this member for its lane when it is
    // given no avatar.
    _laneAvatar = backend->onBrowserOs() ? avatarOf(arguments) : QString();
    if (backend->onBrowserOs()) {
        auto pointing = _useProfile(*backend->appKey, _laneAvatar, avatarIdOf(arguments));
        // A value here is a refusal text. Going on would look at the account of whatever profile
        // is active, so the check ends.
        if (co_await std::move(pointing)) co_return PostOutcomes::Check{};
    }
    const QString platform = json::text(arguments, "platform").trimmed().toLower();
    const QString routine = platform + QStringLiteral("_check");
    auto reading = _routines();
    const QString source = co_await std::move(reading);
    auto listing = _steps(*backend, source, routine);
    const StepList steps = co_await std::move(listing);
    // The step list serves as an existence test: for platform x the routine is x_check, and
    // without steps under that name there is nothing to run.
    if (steps.names.isEmpty()) co_return PostOutcomes::Check{};

    Json a = Json::object();
    a["account"] = arguments.contains("account") ? arguments["account"] : Json();
    a["caption"] = toStd(json::text(arguments, "caption"));
    for (const char *key : {"business", "title", "subreddit"})
        if (const Json *v = json::present(arguments, key)) a[key] = *v;
    a["since"] = since.millis();
    auto running = _run(*backend, _stepScript(source, routine, 0, a, Json::object()));
    const Json value = _stepValue(co_await std::move(running));
    const Json *result = json::object(json::member(value, "result"));
    if (!json::isTrue(value, "ok") || !result) co_return PostOutcomes::Check{};

    // The session is saved whether or not the post was found, as the routine got through to the
    // account in both cases.
    auto saving = _saveSession(*backend, platform);
    co_await std::move(saving);
    const QString url = json::isTrue(*result, "found") ? json::text(*result, "url") : QString();
    PostOutcomes::Check check;
    check.checked = true;
    if (url.isEmpty()) co_return check;
    // The outcome is recorded under the draft before the address is handed back.
    auto recording = PostOutcomes::instance().recordPosted(json::scalarText(arguments, "draft_id"), platform, url);
    co_await std::move(recording);
    check.url = url;
    co_return check;
}

} // namespace qh
