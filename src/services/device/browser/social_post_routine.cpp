// Any routine of the routines file run by name in the posting browser (the LinkedIn sponsoring
// steps): step by step with a state passed along, retries, sign-in recovery and tab clean-up.
#include "platform/async/error_text.h"
#include "platform/async/sleep_for.h"
#include "platform/json_fields.h"
#include "services/device/browser/social_post_browser.h"
#include "services/device/composition/node_runtime.h"

namespace qh {

namespace {
QString routineTextOf(const Json &map, std::string_view key) {
    const Json *v = json::member(map, key);
    if (!v || v->is_null()) return {};
    return v->is_string() ? json::text(v) : QString::fromUtf8(dumpJson(*v));
}
} // namespace

QCoro::Task<Json> SocialPostBrowser::runRoutine(QString routine, Json routineArguments, QString avatar,
                                                QString avatarId, Progress onProgress, RoutineOptions options) {
    auto job = [this, routine = std::move(routine), a = std::move(routineArguments), avatar = std::move(avatar),
                avatarId = std::move(avatarId), onProgress = std::move(onProgress),
                options = std::move(options)]() -> QCoro::Task<Json> {
        const QString label = options.label.isEmpty() ? routine : options.label;
        Progress wrapped = [onProgress, label, words = options.stepWords](const Json &report) {
            if (!onProgress) return;
            Json copy = report;
            if (json::text(report, "status") == QLatin1String("completed")) {
                copy["summary"] = "Done";
            } else {
                QString summary = json::text(report, "summary");
                const qsizetype at = summary.indexOf(label + QStringLiteral(": "));
                if (at >= 0) summary.remove(at, label.size() + 2);
                copy["summary"] = toStd(words ? words(summary) : summary);
            }
            onProgress(copy);
        };
        try {
            auto running = _runRoutine(routine, a, avatar, avatarId, wrapped, label, options.platform);
            co_return co_await std::move(running);
        } catch (...) {
            co_return Json{{"ok", false},
                           {"error", toStd(QStringLiteral("The browser steps failed: ") +
                                           platform::errorText(std::current_exception()))}};
        }
    };
    co_return co_await _chain.run(std::move(job));
}

QCoro::Task<> SocialPostBrowser::_noteAgentSites() {
    auto listing = _tabs();
    const TabListing tabs = co_await std::move(listing);
    for (const auto &[id, tab] : tabs)
        if (tab.mine && _isSocialTab(tab.url) && !tab.url.startsWith(QLatin1String("about:")))
            _agentSites.insert(_site(tab.url));
}

QCoro::Task<Json> SocialPostBrowser::_runRoutine(QString routine, Json a, QString avatar, QString avatarId,
                                                 Progress onProgress, QString label, QString platform) {
    auto choosing = _backend();
    const std::optional<Backend> backend = co_await std::move(choosing);
    if (!backend) co_return Json{{"ok", false}, {"needsUser", true}, {"error", toStd(_noBrowserReason())}};

    _laneAvatar = backend->onBrowserOs() ? avatar.trimmed() : QString();
    const QString laneAvatarId = _laneAvatar.isEmpty() ? QString() : avatarId;
    if (backend->onBrowserOs()) {
        auto pointing = _useProfile(*backend->appKey, _laneAvatar, laneAvatarId);
        if (const std::optional<QString> refusal = co_await std::move(pointing))
            co_return Json{{"ok", false}, {"step", "profile"}, {"refused", "profile"}, {"needsUser", true},
                           {"error", toStd(*refusal)}};
    } else {
        auto finding = _nodeProgram ? _nodeProgram() : NodeRuntime::node();
        if (!(co_await std::move(finding)))
            co_return Json{{"ok", false}, {"needsUser", true}, {"error", toStd(_missingNodeText(QStringLiteral("These steps")))}};
    }

    auto reading = _routines();
    const QString source = co_await std::move(reading);
    auto listing = _steps(*backend, source, routine);
    const StepList steps = co_await std::move(listing);
    if (steps.names.isEmpty()) {
        const QString error = steps.error.value_or(backend->label + QStringLiteral(" did not run the ") + label +
                                                   QStringLiteral(" steps (this desktop has no \"") + routine +
                                                   QStringLiteral("\")."));
        Json answer{{"ok", false}, {"error", toStd(error)}};
        if (error.contains(QLatin1String("isn't responding"))) answer["needsUser"] = true;
        co_return answer;
    }

    auto closing = _closeLeftOpenNow();
    co_await std::move(closing);
    auto taking = openTabIds(_laneAvatar, laneAvatarId);
    const std::set<qint64> before = co_await std::move(taking);

    Json s = Json::object();
    Json log = Json::array();
    int index = 0, retries = 0;
    bool restored = false;
    std::optional<QString> signedOut;
    QString step;
    for (;;) {
        if (index >= steps.names.size())
            co_return Json{{"ok", false},
                           {"error", toStd(QStringLiteral("The ") + label + QStringLiteral(" steps ended without a result."))},
                           {"steps", log}};
        step = steps.names[index];
        if (onProgress) onProgress(Json{{"summary", toStd(label + QStringLiteral(": ") + step)}, {"status", "running"}});
        auto running = _run(*backend, _stepScript(source, routine, index, a, s));
        const Json raw = co_await std::move(running);
        Json v = _stepValue(raw);
        if (backend->onBrowserOs()) {
            auto noting = _noteAgentSites();
            co_await std::move(noting);
        }
        const bool ok = json::isTrue(v, "ok");
        const bool stuck = json::isTrue(v, "stuck");
        const QString error = routineTextOf(v, "error");
        if (!ok && error.contains(QLatin1String("exceeded"))) v["retry"] = true;
        log.push_back(toStd(step + QStringLiteral(": ") +
                            (ok ? QStringLiteral("ok")
                                : (stuck ? QStringLiteral("stuck: ") : QString()) +
                                      (error.isEmpty() ? QStringLiteral("failed") : error))));

        if (!ok && !stuck && !platform.isEmpty()) {
            auto testing = _signInWall(v, platform, before);
            if (const std::optional<QString> wall = co_await std::move(testing)) {
                if (restored) {
                    signedOut = wall;
                    break;
                }
                auto restoring = _restoreSession(*backend, *wall);
                if (!co_await std::move(restoring)) {
                    signedOut = wall;
                    break;
                }
                log.push_back(toStd(step + QStringLiteral(": put back the saved ") + *wall +
                                    QStringLiteral(" sign-in; trying again")));
                retries = 0;
                restored = true;
                continue;
            }
        }
        if (json::isTrue(v, "retry") && !stuck && retries <= 1) {
            if (const Json *more = json::object(json::member(v, "s")))
                for (auto it = more->begin(); it != more->end(); ++it) s[it.key()] = it.value();
            co_await platform::sleepFor(_retryWait);
            ++retries;
            continue;
        }
        if (!ok) {
            const bool held = stuck || json::isTrue(v, "retry");
            if (!held && !json::isTrue(v, "needsUser")) {
                auto cleaning = closeTabsOpenedSince(before, _laneAvatar, laneAvatarId);
                co_await std::move(cleaning);
            }
            if (held) setLeftOpen(LeftOpen{_laneAvatar, laneAvatarId, before});
            Json answer{{"ok", false}, {"step", toStd(step)}};
            if (held) answer["stuck"] = true;
            answer["error"] =
                toStd(error.isEmpty() ? QStringLiteral("Step \"") + step + QStringLiteral("\" failed.") : error);
            for (const char *key : {"saw", "url"})
                if (const Json *value = json::member(v, key); value && !value->is_null()) answer[key] = *value;
            if (held) {
                const Json *own = json::object(json::member(v, "s"));
                const Json *page = json::member(own ? *own : s, "pageId");
                if (page && !page->is_null()) answer["pageId"] = *page;
            }
            if (json::isTrue(v, "needsUser")) answer["needsUser"] = true;
            answer["steps"] = log;
            co_return answer;
        }
        if (json::isTrue(v, "done")) {
            if (!platform.isEmpty()) {
                auto saving = _saveSession(*backend, platform);
                co_await std::move(saving);
            }
            auto cleaning = closeTabsOpenedSince(before, _laneAvatar, laneAvatarId);
            co_await std::move(cleaning);
            if (onProgress) onProgress(Json{{"summary", toStd(label + QStringLiteral(": done"))}, {"status", "completed"}});
            Json answer{{"ok", true}};
            if (const Json *result = json::object(json::member(v, "result")))
                for (auto it = result->begin(); it != result->end(); ++it) answer[it.key()] = it.value();
            answer["steps"] = log;
            co_return answer;
        }
        if (const Json *next = json::object(json::member(v, "s"))) s = *next;
        retries = 0;
        ++index;
    }
    auto showing = _showSignIn(*backend, *signedOut);
    co_await std::move(showing);
    co_return Json{{"ok", false},
                   {"step", toStd(step)},
                   {"needsUser", true},
                   {"signIn", toStd(*signedOut)},
                   {"error", toStd(_label(*signedOut) + QStringLiteral(" is signed out in ") + backend->label +
                                   QStringLiteral(". Its sign-in page is open there: sign in once (it stays signed "
                                                  "in), then try again."))},
                   {"steps", log}};
}

} // namespace qh
