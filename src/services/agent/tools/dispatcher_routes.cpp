/*
 * Carries out the tool calls that are answered through the bridge to the server, or by a delegate
 * or maker registered on this computer. serverRoute compares the tag with each route in turn,
 * shapes the arguments and awaits one call; the picture, publishing and website routes have
 * methods of their own. The website and publishing routes share a remembered activity card per
 * conversation: a started activity stores it, publishing falls back on it, and the end of the
 * activity drops it. Refusals made here are JSON objects with `success` false.
 */
#include "services/agent/tools/local_tool_dispatcher.h"
#include "platform/registry/registry.h"
#include <algorithm>
#include <climits>
#include "platform/json_fields.h"
#include "services/agent/tools/tool_spec.h"
#include "services/agent/runs/run_context.h"

namespace qh {

namespace {

// The shapes a picture may be asked for. Another value is not refused: imageRoute treats it as if
// none had been given.
const QStringList kImageAspects = {QStringLiteral("1:1"), QStringLiteral("4:5"), QStringLiteral("3:4"),
                                   QStringLiteral("9:16"), QStringLiteral("16:9"), QStringLiteral("4:3"),
                                   QStringLiteral("5:4")};

Json routeFailure(const QString &error) { return Json{{"error", toStd(error)}, {"success", false}}; }

// Takes the routing key out of the arguments.
QString takeTool(Json &arguments) {
    // Removed as well as read, so that the key is not sent on with the tool's own arguments. Call
    // it before the arguments are moved into another call.
    const QString tool = json::text(arguments, "_tool").trimmed();
    arguments.erase("_tool");
    return tool;
}

// Clamped before the narrowing to int, so 5000000000 becomes 2147483647 rather than wrapping
// round. The fallback is for a missing or unusable value, not for one out of range; zero and
// negative numbers pass through.
int wholeNumber(const Json &arguments, const char *key, int fallback) {
    const std::optional<qint64> n = json::truncatedInt(json::member(arguments, key));
    return n ? int(std::clamp<qint64>(*n, INT_MIN, INT_MAX)) : fallback;
}

void report(const LocalToolRunner::CallHooks &hooks, const QString &line) {
    if (hooks.progress) hooks.progress(line);
}

} // namespace

// Context, arguments and hooks are taken by value, so they stay valid in the coroutine across its
// awaits. A branch that matches the tag always returns, so the order of the branches does not
// matter to the result.
QCoro::Task<std::optional<Json>> LocalToolDispatcher::serverRoute(RunContext context, QString tag, Json arguments,
                                                                  CallHooks hooks) {
    const QString conversationId = context.conversationId();
    if (tag == route_tag::kPlugins) {
        // The delegate may be unset, so it is checked before it is called.
        if (!_delegates.plugins) co_return routeFailure(QStringLiteral("No plugin catalog on this computer."));
        auto listing = _delegates.plugins();
        co_return co_await std::move(listing);
    }
    if (tag == route_tag::kWebSearch) {
        // Trimmed first, so a query of blanks is refused here and costs no call to the server.
        const QString query = json::text(arguments, "query").trimmed();
        if (query.isEmpty()) co_return routeFailure(QStringLiteral("web_search needs a query."));
        auto searching = _bridge.search(query, wholeNumber(arguments, "limit", 5));
        co_return co_await std::move(searching);
    }
    if (tag == route_tag::kFetchPage) {
        const QString url = json::text(arguments, "url").trimmed();
        if (url.isEmpty()) co_return routeFailure(QStringLiteral("fetch_page needs a url."));
        auto fetching = _bridge.fetch(url);
        co_return co_await std::move(fetching);
    }
    if (tag == route_tag::kServer) {
        const QString tool = takeTool(arguments);
        // An avatar named in the call wins over the selected one. It travels in the options, so it
        // is taken out of the arguments.
        QString avatar = json::text(arguments, "avatar_id").trimmed();
        arguments.erase("avatar_id");
        if (avatar.isEmpty()) {
            auto reading = selectedAvatar();
            avatar = co_await std::move(reading);
        }
        // This route needs an avatar. The message tells the model how to get one, so the next call
        // can name it.
        if (avatar.isEmpty())
            co_return routeFailure(QStringLiteral(
                "No avatar is selected and none was named. Call `avatars` with action \"list\" and pass one as avatar_id."));
        if (tool == QLatin1String("sync_social_analytics"))
            report(hooks, QStringLiteral("Refreshing analytics from the connected platforms…"));
        Bridge::ServerTool options;
        options.avatarId = avatar;
        const QString action = json::text(arguments, "action").trimmed();
        // These two actions alone get the conversation, the cards and the device steps; other
        // actions and tools of this route keep the defaults of the options.
        if (tool == QLatin1String("ads_management") &&
            (action == QLatin1String("promote_media") || action == QLatin1String("activate_campaign"))) {
            options.conversationId = conversationId;
            options.drawsCards = true;
            options.runsDeviceSteps = true;
        }
        auto calling = _bridge.serverTool(tool, std::move(arguments), options, context);
        co_return co_await std::move(calling);
    }
    if (tag == route_tag::kServerUser) {
        const QString tool = takeTool(arguments);
        Bridge::ServerTool options;
        // Tools with this prefix work for the selected avatar: whatever the model named is
        // dropped. Unlike the route above, an empty selection is not refused but passed on.
        if (tool.startsWith(QLatin1String("whatsapp_"))) {
            arguments.erase("avatar");
            arguments.erase("avatarName");
            auto reading = selectedAvatar();
            options.avatarId = co_await std::move(reading);
        } else if (local_reads::loopsPlanThroughWebsite(tool, arguments)) {
            // These calls go to the website instead of the server tool, so the options declared
            // above are not used for them.
            Bridge::WebsiteTool website;
            website.conversationId = conversationId;
            auto calling = _bridge.websiteTool(tool, std::move(arguments), website, context);
            co_return co_await std::move(calling);
        } else {
            // The conversation is added just when cards are to be drawn; otherwise the call goes
            // out without it.
            options.drawsCards = local_reads::loopsDrawsCards(tool, arguments);
            if (options.drawsCards) options.conversationId = conversationId;
        }
        auto calling = _bridge.serverTool(tool, std::move(arguments), options, context);
        co_return co_await std::move(calling);
    }
    if (tag == route_tag::kSessions) {
        // A blank card id becomes an empty optional, so the bridge can tell "no card" from a card.
        const QString card = json::text(arguments, "stop_card_id").trimmed();
        auto listing = _bridge.sessions(card.isEmpty() ? std::nullopt : std::optional<QString>(card));
        co_return co_await std::move(listing);
    }
    if (tag == route_tag::kInspect) {
        report(hooks, QStringLiteral("Looking at it…"));
        // Held as a shared pointer through all the awaits below, whatever happens meanwhile to the
        // dispatcher's own one.
        std::shared_ptr<DeviceTools> tools = sharedDevices();
        // An array in `urls` takes precedence; a single `url` is looked at just when there is no
        // such array. Entries are read one after another, so their order is kept.
        if (const Json *urls = json::array(json::member(arguments, "urls"))) {
            Json inlined = Json::array();
            for (const Json &url : *urls) {
                auto reading = local_reads::inlineLocalImage(json::text(&url), tools);
                inlined.push_back(toStd(co_await std::move(reading)));
            }
            // Replaced after the loop and not during it, because `urls` points into `arguments`
            // and would be left dangling.
            arguments["urls"] = std::move(inlined);
        } else if (const Json *url = json::member(arguments, "url"); url && url->is_string()) {
            auto reading = local_reads::inlineLocalImage(json::string(url), tools);
            arguments["url"] = toStd(co_await std::move(reading));
        }
        Bridge::WebsiteTool website;
        website.conversationId = conversationId;
        auto calling = _bridge.websiteTool(QStringLiteral("inspect_media"), std::move(arguments), website, context);
        co_return co_await std::move(calling);
    }
    if (tag == route_tag::kAvatars) {
        Bridge::WebsiteTool website;
        website.conversationId = conversationId;
        auto calling = _bridge.websiteTool(QStringLiteral("avatars"), std::move(arguments), website, context);
        co_return co_await std::move(calling);
    }
    if (tag == route_tag::kImage) {
        auto making = imageRoute(std::move(arguments), hooks);
        co_return co_await std::move(making);
    }
    if (tag == route_tag::kSong) {
        report(hooks, QStringLiteral("Starting the song…"));
        Bridge::ServerTool options;
        auto reading = selectedAvatar();
        // The selected avatar is used as it is, even when empty; this route does not insist on
        // one.
        options.avatarId = co_await std::move(reading);
        options.conversationId = conversationId;
        auto calling = _bridge.serverTool(QStringLiteral("music_generation"), std::move(arguments), options, context);
        co_return co_await std::move(calling);
    }
    if (tag == route_tag::kDraftPost) {
        const QString time = json::text(arguments, "scheduled_time").trimmed();
        const QString image = json::text(arguments, "image_url").trimmed();
        report(hooks, time.isEmpty() ? QStringLiteral("Drafting the post…") : QStringLiteral("Scheduling the post for review…"));
        // Built up field by field from an empty object, so an argument not picked out below never
        // reaches the publishing call.
        Json draft = Json::object();
        // The time decides the action: a blank scheduled_time gives `draft`, any other text
        // `schedule`. The text is not checked as a time here. In the same way an image address
        // makes the content type `image`.
        draft["action"] = time.isEmpty() ? "draft" : "schedule";
        draft["content_type"] = image.isEmpty() ? "text" : "image";
        // The caption is neither trimmed nor left out: line breaks at its ends are kept, and an
        // empty one is still sent.
        draft["caption"] = toStd(json::text(arguments, "caption"));
        if (const Json *platforms = json::array(json::member(arguments, "platforms")); platforms && !platforms->empty())
            draft["platforms"] = *platforms;
        // Leaves blank values out altogether, so the receiver sees a missing field and not an
        // empty one.
        const auto putTrimmed = [&](const char *from, const char *to) {
            const QString value = json::text(arguments, from).trimmed();
            if (!value.isEmpty()) draft[to] = toStd(value);
        };
        putTrimmed("title", "title");
        if (!image.isEmpty()) draft["image_url"] = toStd(image);
        // The key changes its spelling on the way, from scheduled_time to scheduledTime.
        if (!time.isEmpty()) draft["scheduledTime"] = toStd(time);
        putTrimmed("avatar_id", "avatar_id");
        putTrimmed("via", "via");
        putTrimmed("subreddit", "subreddit");
        if (const Json *row = json::object(json::member(arguments, "sheet_row")); row && !row->empty())
            draft["sheet_row"] = *row;
        putTrimmed("draft_id", "draft_id");
        // The empty string stands where publishRoute passes an activity card: a draft is not tied
        // to one.
        auto posting = _bridge.publish(std::move(draft), conversationId, QString(), context);
        co_return co_await std::move(posting);
    }
    if (tag == route_tag::kPublish) {
        auto publishing = publishRoute(context, std::move(arguments), hooks);
        co_return co_await std::move(publishing);
    }
    if (tag == route_tag::kVideoDriver) {
        // Taken in a statement of its own. Inside the call below, the arguments could be moved
        // away before the key was read, as C++ leaves that order open.
        const QString tool = takeTool(arguments);
        auto driving = _capabilities.driveVideoHere(tool, std::move(arguments), conversationId, hooks.progress, context);
        co_return co_await std::move(driving);
    }
    if (tag == route_tag::kWebsite) {
        auto calling = websiteRoute(context, std::move(arguments), conversationId);
        co_return co_await std::move(calling);
    }
    if (tag == route_tag::kRecall) {
        const QString query = json::text(arguments, "query").trimmed();
        if (query.isEmpty()) co_return routeFailure(QStringLiteral("recall needs something to search for."));
        // `agent` is filled in when no scope was given at all; a scope that is present is passed
        // on as it stands.
        const QString scope = json::member(arguments, "scope") ? json::text(arguments, "scope") : QStringLiteral("agent");
        auto recalling = _bridge.recall(query, _delegates.activeAgentId(), wholeNumber(arguments, "limit", 5), scope);
        co_return co_await std::move(recalling);
    }
    if (tag == route_tag::kJournal) {
        auto reading = _bridge.journal(wholeNumber(arguments, "days", 30), wholeNumber(arguments, "limit", 20),
                                       json::text(arguments, "query"));
        co_return co_await std::move(reading);
    }
    if (tag == route_tag::kAstrology) {
        Bridge::ServerTool options;
        // Takes the active agent's id, not the selected avatar that the song and server routes
        // use.
        options.avatarId = _delegates.activeAgentId();
        auto calling = _bridge.serverTool(QStringLiteral("astrology"), std::move(arguments), options, context);
        co_return co_await std::move(calling);
    }
    // An empty optional says that the tag belongs to none of the routes above. It is not an error
    // answer, so the caller can tell the two apart.
    co_return std::nullopt;
}

// No delegate, no id and a blank id all give an empty string. Each caller decides whether that is
// a refusal.
QCoro::Task<QString> LocalToolDispatcher::selectedAvatar() {
    if (!_delegates.currentAvatarId) co_return QString();
    auto reading = _delegates.currentAvatarId();
    const std::optional<QString> id = co_await std::move(reading);
    co_return id.value_or(QString()).trimmed();
}

// Gathers the reference pictures, settles whether this is an edit, then the shape, and asks the
// maker last. The shape depends on the edit flag and the flag on the references, so the order
// matters.
QCoro::Task<Json> LocalToolDispatcher::imageRoute(Json arguments, CallHooks hooks) {
    report(hooks, QStringLiteral("Making the picture…"));
    // Held for the whole call: the registry may drop its entry at sign-out meanwhile.
    const std::shared_ptr<ImageMaker> maker = platform::Registry::instance().tryFind<ImageMaker>();
    if (!maker || !maker->make) co_return routeFailure(QStringLiteral("Pictures cannot be made on this computer yet."));
    ImageMaker::Request request;
    for (const QString &piece : json::text(arguments, "image_urls").split(QLatin1Char(','))) {
        QString url = piece.trimmed();
        if (maker->cleanStorageUrl) url = maker->cleanStorageUrl(url);
        // Tested after the cleaning, since that may change the address. Blank pieces and those not
        // starting with "http" are dropped without a word, and do not count towards the limit: of
        // eight good ones the first six are kept.
        if (url.startsWith(QLatin1String("http")) && request.references.size() < 6) request.references << url;
    }
    bool fromStudio = false;
    for (const QString &url : request.references) fromStudio = fromStudio || url.contains(QLatin1String("studio_imggen-"));
    // An edit needs a picture to work on, so is_edit without a usable reference is ignored. With
    // one, either the flag or a reference bearing the marker above is enough.
    request.isEdit = !request.references.isEmpty() && (json::isTrue(arguments, "is_edit") || fromStudio);
    request.prompt = json::text(arguments, "prompt").trimmed();
    const QString aspect = json::text(arguments, "aspect_ratio").trimmed();
    // An unlisted shape such as "2:1" becomes empty, which starts the fallbacks below.
    request.aspectRatio = kImageAspects.contains(aspect) ? aspect : QString();
    // Just an edit takes over the shape of its picture, measured on the first reference. isEdit
    // implies that the list is not empty, which first() relies on.
    if (request.aspectRatio.isEmpty() && request.isEdit && maker->aspectOf) {
        auto measuring = maker->aspectOf(request.references.first());
        request.aspectRatio = co_await std::move(measuring);
    }
    // The last resort: a new picture without a listed shape, or an edit whose shape could not be
    // measured, is square.
    if (request.aspectRatio.isEmpty()) request.aspectRatio = QStringLiteral("1:1");
    try {
        // The answer repeats the request as it was really made, with the cleaned and limited
        // references and the settled shape, not the arguments as they came in.
        auto making = maker->make(request);
        const ImageMaker::Take take = co_await std::move(making);
        Json references = Json::array();
        for (const QString &url : request.references) references.push_back(toStd(url));
        Json answer{{"success", true},
                    {"url", toStd(take.url)},
                    {"prompt", toStd(request.prompt)},
                    {"references", std::move(references)},
                    {"aspect_ratio", toStd(request.aspectRatio)},
                    {"is_edit", request.isEdit}};
        if (!take.model.isEmpty()) answer["model"] = toStd(take.model);
        co_return answer;
    } catch (const ImageRefused &refused) {
        // Just a refusal becomes an answer, with its own words as the error. Other exceptions pass
        // through to the caller.
        co_return Json{{"success", false}, {"error", refused.what()}};
    }
}

QCoro::Task<Json> LocalToolDispatcher::publishRoute(RunContext context, Json arguments, CallHooks hooks) {
    const QString conversationId = context.conversationId();
    // The call's own card wins over the run's here: publishing goes where the model says.
    QString card = json::text(arguments, "activity_id").trimmed();
    // Removed because the card is handed to the bridge as a parameter of its own.
    arguments.erase("activity_id");
    if (card.isEmpty()) {
        // The fallbacks in order: the run's card, then the one remembered for the conversation.
        // With no card in the call, a run card A and a remembered B, A is used; with neither, the
        // card is empty.
        const QString runCard = context.activityId().value_or(QString());
        card = !runCard.isEmpty() ? runCard : coordinatorOf(conversationId).value_or(QString());
    }
    // Set here in any case, so an action given by the model is overwritten.
    arguments["action"] = "publish_video";
    report(hooks, QStringLiteral("Publishing the finished video…"));
    auto publishing = _bridge.publish(std::move(arguments), conversationId, card, context);
    Json answer = co_await std::move(publishing);
    // Waiting for the user's approval is an expected outcome, so it is marked as a success
    // whatever `success` said before. Other answers are returned unchanged.
    if (json::isTrue(answer, "awaiting_approval")) {
        answer["success"] = true;
        answer["status"] = "awaiting_approval";
    }
    co_return answer;
}

// Sends a tool to the website. For activity_run it also adds the run's details before the call and
// keeps the remembered card up to date after it; other tools pass through with their arguments
// unchanged but for the routing key.
QCoro::Task<Json> LocalToolDispatcher::websiteRoute(RunContext context, Json arguments, QString conversationId) {
    const QString tool = takeTool(arguments);
    const bool activity = tool == QLatin1String("activity_run");
    const QString action = json::text(arguments, "action").trimmed();
    if (activity && action == QLatin1String("start")) {
        // On a start the run's own card wins over one named in the arguments, the reverse of
        // publishRoute.
        const QString runCard = context.activityId().value_or(QString());
        if (!runCard.isEmpty()) arguments["activity_id"] = toStd(runCard);
        // The device is asked for just when the key is missing. A value that is there, even an
        // empty one, is left alone.
        if (!arguments.contains("executor_device")) {
            auto asking = _capabilities.editorHostDevice();
            const QString host = co_await std::move(asking);
            if (!host.isEmpty()) arguments["executor_device"] = toStd(host);
        }
    }
    // Goes with each activity_run action, not just the start, and replaces a claim_id from the
    // arguments.
    if (activity && !context.claimId().isEmpty()) arguments["claim_id"] = toStd(context.claimId());
    // Read now because the arguments are moved into the call below, while the value is needed
    // after it.
    const QString executor = json::text(arguments, "executor_device").trimmed();
    Bridge::WebsiteTool website;
    website.conversationId = conversationId;
    auto calling = _bridge.websiteTool(tool, std::move(arguments), website, context);
    Json answer = co_await std::move(calling);
    // A failed call leaves the remembered card as it was: a start that was refused stores nothing,
    // and a refused stop does not forget.
    if (!activity || json::isFalse(answer, "success")) co_return answer;

    const QString card = json::text(answer, "activity_id").trimmed();
    if (action == QLatin1String("start") && !card.isEmpty()) {
        // This is the card that publishRoute falls back on later in the same conversation.
        rememberCoordinator(conversationId, card);
        // Asked just when no executor was sent, neither by the model nor from editorHostDevice.
        // The answer then says where the card runs, if that is elsewhere.
        if (executor.isEmpty() && _capabilities.cardRunsElsewhere) {
            if (std::optional<Json> elsewhere = _capabilities.cardRunsElsewhere()) answer["runs_on"] = *elsewhere;
        }
    } else if (action == QLatin1String("complete") || action == QLatin1String("fail") || action == QLatin1String("stop")) {
        // Forgets the card if the answer names none or names the remembered one. With A
        // remembered, completing B leaves A in place, so later publishing still finds it.
        const std::optional<QString> remembered = coordinatorOf(conversationId);
        if (card.isEmpty() || card == remembered) forgetCoordinator(conversationId);
    }
    co_return answer;
}

} // namespace qh
