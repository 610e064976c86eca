/*
 * Builds the flat, keyed list of rows that one agent turn is drawn from, and owns the card
 * controllers its gate and sign-in rows point at. setTurn drives it: rowsFor has
 * SearchAgentDrawerState order the turn's events into a plan, replays the plan's steps into a
 * transcript, and appends rows in drawing order, from activity and text down to the follow-up
 * questions. setTurn then hangs controllers from _gates on the rows by key, swaps the rows in, and
 * only after that releases controllers whose rows are gone. rowsFor reads no member of the model,
 * so its rows follow from the input alone, apart from one look at the disk for local pictures.
 * Answers travel the other way, from a controller's callback to the _onGate handler.
 */
#include "features/agent_chat/thread/turn_box_model.h"

#include <algorithm>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUrl>
#include <cmath>
#include "features/agent_chat/thread/chat_trim.h"
#include "features/agent_chat/search_agent_drawer_state.h"
#include "features/agent_chat/turn/steps/activity_log_view.h"
#include "features/agent_chat/turn/steps/agent_turn_transcript.h"
#include "features/agent_chat/turn/media/media_bubble.h"
#include "features/agent_chat/turn/media/media_urls.h"
#include "features/agent_chat/turn/steps/thread_notice.h"
#include "features/agent_chat/turn/sheets/turn_avatar_sheet.h"
#include "features/requests/request_card_controller.h"
#include "services/requests/request_from.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "services/agent/runs/sign_in_again.h"
#include "services/ai/agent_media_kind.h"
#include "services/ai/events/avatar_results_event.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/ai/events/media_generated_event.h"
#include "services/ai/events/post_draft_event.h"
#include "services/ai/events/record_video_event.h"
#include "services/ai/events/tool_call_event.h"
#include "services/ai/video_delivery.h"

namespace qh {

namespace {

// Goes through JSON text so that nested objects and arrays arrive as plain variant maps and lists.
// The media contexts passed in are checked to be objects first.
QVariant boxVariantOf(const Json &json) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(json.dump())).toVariant();
}

Json boxJsonOf(const QVariantMap &map) {
    // The last argument turns exceptions off: text that cannot be parsed gives a discarded value
    // instead of a throw.
    return Json::parse(QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact).toStdString(), nullptr, false);
}

// The request pointer starts null for every row; setTurn fills it in for the kinds "gate" and
// "signIn".
TurnBoxRow boxRow(QString key, const char *kind, QVariantMap data = {}) {
    return TurnBoxRow{std::move(key), QString::fromLatin1(kind), std::move(data), nullptr};
}

// Text fields that are not set become empty strings, so their keys are there for every avatar. The
// two score keys exist only when the result has a match score, so a reader must test for them.
QVariantMap boxAvatarOf(const AvatarResult &a) {
    QVariantMap m{{QStringLiteral("id"), a.avatarId},
                  {QStringLiteral("name"), a.name},
                  {QStringLiteral("imageUrl"), a.imageUrl.value_or(QString())},
                  {QStringLiteral("description"), a.description.value_or(QString())},
                  {QStringLiteral("userId"), a.userId.value_or(QString())}};
    if (a.matchScore) {
        m.insert(QStringLiteral("score"), *a.matchScore);
        // The cast drops a fraction before the colour band is chosen: 79.6 counts as 79 and misses
        // the band that starts at 80.
        m.insert(QStringLiteral("scoreColor"), TurnBoxModel::matchScoreColor(int(*a.matchScore)));
    }
    return m;
}

// The turn rows of the transcript (activity log or waiting line, answer text) as box rows.
void boxTurnRows(const TurnBoxInput &in, const TurnPlan &plan, const AgentTurnTranscript &transcript,
                 const QString &shownText, std::vector<TurnBoxRow> &out) {
    AgentTurnInput rowsIn;
    rowsIn.activity = transcript.activity();
    rowsIn.endsInActivity = transcript.endsInActivity();
    rowsIn.isStreaming = in.isStreaming;
    // Left unset when the turn's start is unknown, rather than passed as 0, which would read as a
    // real time.
    if (in.turnStart) rowsIn.turnStartMs = in.turnStart->millis();
    rowsIn.makingCalls = plan.pendingMediaCalls;
    // The text without what the cards repeat, not the transcript's full text: the cards themselves
    // are appended later by rowsFor.
    rowsIn.text = shownText;
    rowsIn.keyPrefix = in.keyPrefix;
    rowsIn.hasApprovals = in.hasApprovals;
    const QList<AgentTurnRow> rows = buildAgentTurnRows(rowsIn);
    for (const AgentTurnRow &r : rows) {
        switch (r.kind) {
        case AgentTurnRow::Kind::activityLog:
            out.push_back(boxRow(r.key, "activityLog",
                                 {{QStringLiteral("log"), ActivityLogView::viewData(r.items, r.live, r.turnStartedAt, r.showWorkedTime,
                                                                                    r.stopped, r.makingKeys)}}));
            break;
        // The same fixed key as the waiting row added after the loop, so the shimmer stays one row
        // whichever of the two puts it there. The later one is added only to an empty list, so it
        // cannot double this one.
        case AgentTurnRow::Kind::activityShimmer: out.push_back(boxRow(QStringLiteral("activity_shimmer"), "shimmer")); break;
        case AgentTurnRow::Kind::approvals: out.push_back(boxRow(r.key, "asks")); break;
        case AgentTurnRow::Kind::gap:
            out.push_back(boxRow(QStringLiteral("gap_text_") + in.keyPrefix, "gap", {{QStringLiteral("height"), r.gap}}));
            break;
        case AgentTurnRow::Kind::text:
            // A time of 0.0 means the sending time is unknown. The footer waits until the answer
            // has stopped streaming.
            out.push_back(boxRow(r.key, "text",
                                 {{QStringLiteral("text"), r.text},
                                  {QStringLiteral("sentAtMs"), in.sentAt ? double(in.sentAt->millis()) : 0.0},
                                  {QStringLiteral("showFooter"), !in.isStreaming}}));
            break;
        }
    }
    // A running turn with nothing to show yet waits under the shimmer.
    if (out.empty() && in.isStreaming) out.push_back(boxRow(QStringLiteral("activity_shimmer"), "shimmer"));
}

// Lower-cased, markup and quotes blanked, white space made one blank: how a draft's caption
// is compared with the answer.
QString boxNormalisedCaption(const QString &caption) {
    // Marks become blanks instead of vanishing, so words joined only by markup stay apart, and
    // simplified() then folds the extra blanks. For example **Big "News"** today becomes big news
    // today.
    static const QString marks = QString::fromUtf16(u"*_`>#~[]()\"\u2018\u2019\u201C\u201D");
    QString out = caption.toLower();
    for (QChar &c : out)
        if (marks.contains(c)) c = u' ';
    return out.simplified();
}

// The answer text without what the turn's cards already show.
QString boxShownText(const TurnPlan &plan, QString shown) {
    // Each step works on what the one before left over, and runs only when the plan holds the card
    // that shows the removed part. Without that card the text is the only place the person can
    // read it.
    if (!plan.mediaRows.isEmpty()) shown = SearchAgentDrawerState::withoutMediaStatusLine(shown);
    if (!plan.drafts.isEmpty()) {
        shown = SearchAgentDrawerState::withoutDraftRepeats(shown);
        // Short captions stay in the answer, since a few common words could match ordinary prose.
        // "Big news today" has 14 characters after normalising and is left alone; from 20 on the
        // caption is taken out. The normalised form only measures the length: the removal is given
        // the caption as written.
        for (const auto &d : plan.drafts)
            if (boxNormalisedCaption(d->caption).size() >= 20) shown = SourceRepeats::without(shown, d->caption);
    }
    // No minimum length here, unlike the captions above.
    if (plan.script) shown = SourceRepeats::without(shown, plan.script->script);
    return shown;
}

// What one media row shows; `kind` names its view, or stays null for a row drawn elsewhere.
QVariantMap boxMediaData(const TurnPlan::Row &m, const TurnBoxInput &in, const char *&kind) {
    using Row = TurnPlan::Row;
    QVariantMap data;
    switch (m.kind) {
    case Row::Kind::media: {
        kind = "media";
        const QVariantMap attachment = TurnBoxModel::attachmentOf(*m.event);
        const QString card = TurnBoxModel::cardOf(attachment);
        data = {{QStringLiteral("attachment"), attachment}, {QStringLiteral("card"), card}};
        // Trimmed for drawing and for the path checks below; the attachment itself keeps the
        // address as it came.
        const QString url = attachment.value(QStringLiteral("url")).toString().trimmed();
        if (card == QLatin1String("image")) {
            data.insert(QStringLiteral("source"), url);
            // A picture with a generic title is saved from the viewer under its description.
            const QString title = attachment.value(QStringLiteral("title")).toString().trimmed().toLower();
            if (title == QLatin1String("generated image") || title == QLatin1String("image edit") || title == QLatin1String("image"))
                data.insert(QStringLiteral("downloadTitle"), attachment.value(QStringLiteral("description")).toString().trimmed());
        }
        const Json json = boxJsonOf(attachment);
        if (card == QLatin1String("localImage")) {
            data.insert(QStringLiteral("source"), url.startsWith(u'/') ? QUrl::fromLocalFile(url).toString() : url);
            // A path from another computer cannot be drawn here: the note says where it is.
            data.insert(QStringLiteral("onThisComputer"), QFileInfo(url).isFile());
            const QString title = attachment.value(QStringLiteral("title")).toString().trimmed();
            data.insert(QStringLiteral("noteTitle"), title.isEmpty() ? QStringLiteral("Saved on your desktop") : title);
        }
        if (card == QLatin1String("expired")) {
            data.insert(QStringLiteral("expiredHeading"), MediaBubble::expiredHeading(json));
            data.insert(QStringLiteral("expiredExplanation"), MediaBubble::expiredExplanation(json));
        }
        if (card == QLatin1String("carousel")) {
            const QStringList slides = MediaBubble::carouselSlides(json);
            QStringList shown;
            // A slide that does not resolve keeps its own address instead of being dropped, so the
            // list stays as long as the count in the header below.
            for (const QString &slide : slides) shown << MediaUrls::resolveMediaUrl(slide).value_or(slide);
            data.insert(QStringLiteral("slides"), shown);
            data.insert(QStringLiteral("carouselHeader"), MediaBubble::carouselHeader(int(slides.size())));
        }
        if (card == QLatin1String("deliveredVideo")) {
            // Points into json, which therefore has to stay alive and unchanged while ctx is in
            // use.
            const Json *ctx = json::object(json::member(json, "context"));
            // The pair holds the optional cost first and the project id second. Without a cost the
            // key is left out, so the card can tell an unknown cost from a cost of zero.
            if (const auto d = VideoDelivery::ofMedia(ctx, QStringLiteral("video"), url)) {
                data.insert(QStringLiteral("projectId"), d->second);
                if (d->first) data.insert(QStringLiteral("costCredits"), *d->first);
            }
        }
        // The lookup uses the address exactly as the attachment holds it, not the trimmed url
        // above. Whoever fills musicTakesInFlight has to store the same string, blanks included,
        // or the take will not show as regenerating.
        data.insert(QStringLiteral("regenerating"), in.musicTakesInFlight.contains(attachment.value(QStringLiteral("url")).toString()));
        break;
    }
    case Row::Kind::imagePlaceholder:
        kind = "imagePlaceholder";
        data.insert(QStringLiteral("aspectRatio"), m.aspectRatio.value_or(QString()));
        break;
    case Row::Kind::musicPlaceholder: kind = "musicPlaceholder"; break;
    case Row::Kind::videoPlaceholder:
        kind = "videoPlaceholder";
        data = {{QStringLiteral("label"), QStringLiteral("Rendering your video\u2026")}, {QStringLiteral("aspect"), 16.0 / 9.0}};
        break;
    case Row::Kind::mediaError: {
        kind = "mediaError";
        // A failure without a preview gives an empty error; the title still says what could not be
        // made.
        const QString error = ChatTrim::trim(m.resultPreview.value_or(QString()));
        data = {{QStringLiteral("title"), TurnBoxModel::mediaErrorTitle(m.toolName)},
                {QStringLiteral("error"), error},
                {QStringLiteral("toolName"), m.toolName},
                {QStringLiteral("executionId"), m.executionId}};
        break;
    }
    // Leaves kind null, which tells rowsFor to skip the row.
    default: break;
    }
    return data;
}

} // namespace

// The order is a contract with value() below: the name at position n labels what value(n) returns.
// Add or move a role in both places together.
QList<QByteArray> TurnBoxRow::roleNames() { return {"rowKey", "kind", "info", "request"}; }

// Position 0 is published as "rowKey" but reads the field id, and position 2 as "info" but reads
// data. Any position outside 0 to 3 gives an invalid variant.
QVariant TurnBoxRow::value(int position) const {
    switch (position) {
    case 0: return id;
    case 1: return kind;
    case 2: return data;
    case 3: return QVariant::fromValue(request);
    }
    return {};
}

TurnBoxModel::TurnBoxModel(QObject *parent)
    : QObject(parent), _rows(std::make_unique<platform::KeyedListModel<TurnBoxRow>>()) {}

TurnBoxModel::~TurnBoxModel() = default;

QString TurnBoxModel::mediaErrorTitle(const QString &toolName) {
    // The tool name goes in where a media type is otherwise passed, with no address to judge by.
    return QStringLiteral("Couldn't make the ") + normalizeAgentMediaKind(toolName, QString());
}

QString TurnBoxModel::avatarsHeader(int count) {
    // Only a count of exactly 1 drops the plural: "Found 1 avatar in sync", but "Found 0 avatars
    // in sync".
    return QStringLiteral("Found %1 avatar%2 in sync").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

// Each band includes its lower bound: 80 falls in the first, 79 in the second, 40 in the third,
// and 39 or less, negative scores too, in the last. From 60 to 79 the answer is an empty string,
// so a caller must be ready for a score without a colour of its own.
QString TurnBoxModel::matchScoreColor(int score) {
    if (score >= 80) return QStringLiteral("#E64CAF50");
    if (score >= 60) return QString();
    if (score >= 40) return QStringLiteral("#E6E91E63");
    return QStringLiteral("#E6607D8B");
}

// Flattens a media event into the map that cardOf, boxMediaData and downloadMedia read. An event
// of another type gives an empty map. Images and music return early with fewer keys; video,
// carousels and unknown kinds run on to the end.
QVariantMap TurnBoxModel::attachmentOf(const AnswerEngineEvent &event) {
    const auto *m = event.as<MediaGeneratedEvent>();
    if (!m) return {};
    const QString kind = normalizeAgentMediaKind(m->mediaType, m->url);
    QVariantMap a{{QStringLiteral("type"), kind}, {QStringLiteral("url"), m->url}};
    // An unset value leaves its key out, so a missing key means unknown. A value that is set but
    // empty still goes in.
    auto put = [&a](const char *key, const std::optional<QString> &v) {
        if (v) a.insert(QString::fromLatin1(key), *v);
    };
    const auto trimmed = [](const std::optional<QString> &v) { return v ? v->trimmed() : QString(); };
    const bool hasContext = m->context && m->context->is_object();
    QVariantMap meta;
    if (kind == QLatin1String("image")) {
        // An image is shown from its address alone; only a non-empty context makes it the card with takes.
        a.insert(QStringLiteral("title"), m->title.value_or(QString()));
        put("description", m->description);   // the viewer saves a generically titled picture under it
        put("execution_id", m->executionId);  // the card with takes tells its run by it
        if (hasContext && !m->context->empty()) a.insert(QStringLiteral("context"), boxVariantOf(*m->context));
        // A lapsed link still says so rather than drawing a picture that cannot load.
        if (m->expired) a.insert(QStringLiteral("expired"), true);
        return a;
    }
    if (kind == QLatin1String("music")) {
        a.insert(QStringLiteral("title"), m->title.value_or(QStringLiteral("Generated Music")));
        // The finite check comes first because turning an infinite or NaN value into an integer is
        // undefined. Rounding goes to the nearest whole number, with halves away from zero: 12.5
        // is stored as 13.
        if (m->duration && std::isfinite(*m->duration)) a.insert(QStringLiteral("duration"), qint64(std::round(*m->duration)));
        // The cover is stored under both spellings of the key, so a reader of either one finds it.
        // Keep the two in step.
        put("thumbnail_url", m->coverUrl);
        put("thumbnailUrl", m->coverUrl);
        put("execution_id", m->executionId);
        if (hasContext) a.insert(QStringLiteral("context"), boxVariantOf(*m->context));
        if (m->expired) a.insert(QStringLiteral("expired"), true);
        // A blank id is left out, and with no other entry for music the whole metadata map is left
        // out too.
        if (!trimmed(m->musicId).isEmpty()) meta.insert(QStringLiteral("music_id"), *m->musicId);
        if (!meta.isEmpty()) a.insert(QStringLiteral("metadata"), meta);
        return a;
    }
    if (m->duration && std::isfinite(*m->duration)) a.insert(QStringLiteral("duration"), qint64(std::round(*m->duration)));
    a.insert(QStringLiteral("title"), m->title.value_or(QString()));
    put("description", m->description);
    put("thumbnail_url", m->coverUrl);
    put("thumbnailUrl", m->coverUrl);
    put("local_path", m->localPath);
    put("execution_id", m->executionId);
    if (m->localOnly) a.insert(QStringLiteral("local_only"), true);
    if (m->expired) a.insert(QStringLiteral("expired"), true);
    put("expiredReason", m->expiredReason);
    if (m->width) a.insert(QStringLiteral("width"), *m->width);
    if (m->height) a.insert(QStringLiteral("height"), *m->height);
    if (hasContext) a.insert(QStringLiteral("context"), boxVariantOf(*m->context));
    // A blank review or scene-list id is no id: it would send the card looking for a review that is not there.
    if (!trimmed(m->reviewId).isEmpty()) meta.insert(QStringLiteral("review_id"), trimmed(m->reviewId));
    if (!trimmed(m->sceneListId).isEmpty()) meta.insert(QStringLiteral("scene_list_id"), trimmed(m->sceneListId));
    // The size is written a second time, inside the metadata, next to the top-level width and
    // height. Change both together.
    if (m->width) meta.insert(QStringLiteral("width"), *m->width);
    if (m->height) meta.insert(QStringLiteral("height"), *m->height);
    if (!m->imageUrls.isEmpty()) meta.insert(QStringLiteral("image_urls"), m->imageUrls);
    if (!meta.isEmpty()) a.insert(QStringLiteral("metadata"), meta);
    return a;
}

// The choice is made by MediaBubble::cardFor; this only names it for the view. boxMediaData
// compares against these strings to decide which extra fields a card gets, so a renamed card must
// be renamed there as well.
QString TurnBoxModel::cardOf(const QVariantMap &attachment) {
    const Json json = boxJsonOf(attachment);
    const Json *ctx = json::object(json::member(json, "context"));
    // Captures ctx and the attachment by reference, which holds because the check is used only
    // inside this call.
    const auto isDelivery = [&](const QString &url) {
        return VideoDelivery::ofMedia(ctx, attachment.value(QStringLiteral("type")).toString(), url).has_value();
    };
    switch (MediaBubble::cardFor(json, isDelivery)) {
    case MediaBubble::Card::expired: return QStringLiteral("expired");
    case MediaBubble::Card::imageCard: return QStringLiteral("imageCard");
    case MediaBubble::Card::image: return QStringLiteral("image");
    case MediaBubble::Card::localOnlyImage: return QStringLiteral("localImage");
    case MediaBubble::Card::music: return QStringLiteral("music");
    case MediaBubble::Card::deliveredVideo: return QStringLiteral("deliveredVideo");
    case MediaBubble::Card::localVideo: return QStringLiteral("localVideo");
    case MediaBubble::Card::videoPlayer: return QStringLiteral("videoPlayer");
    case MediaBubble::Card::carousel: return QStringLiteral("carousel");
    case MediaBubble::Card::generic: break;
    }
    // Media of no known kind is the drawer's row with its download button; a picture or a
    // carousel with nothing to draw is the media bubble's plain attachment, which does nothing.
    const QString type = attachment.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("image") || type == QLatin1String("carousel")) return QStringLiteral("attachment");
    return QStringLiteral("generic");
}

// Rows come out in the order they are drawn. When gateEvents is given, it receives the event of
// each gate row under that row's key, which setTurn needs to build the controllers; with null the
// rows are the same.
std::vector<TurnBoxRow> TurnBoxModel::rowsFor(const TurnBoxInput &in, QHash<QString, AnswerEngineEventPtr> *gateEvents) {
    using Row = TurnPlan::Row;
    TurnInput planIn;
    planIn.events = in.events;
    planIn.text = in.text;
    planIn.isStreaming = in.isStreaming;
    planIn.keyPrefix = in.keyPrefix;
    planIn.sentAt = in.sentAt;
    planIn.now = in.now;
    planIn.trackedExecutionIds = in.trackedExecutionIds;
    const TurnPlan plan = SearchAgentDrawerState::orderTurnEvents(planIn);

    AgentTurnTranscript transcript;
    // The steps are replayed in the plan's order, because each one adds to the transcript the
    // earlier ones left.
    for (const TurnPlan::TranscriptStep &step : plan.transcript) {
        switch (step.op) {
        case TurnPlan::TranscriptStep::Op::appendText: transcript.appendText(step.text, step.startsBlock); break;
        case TurnPlan::TranscriptStep::Op::applyFullResponse: transcript.applyFullResponse(step.text); break;
        case TurnPlan::TranscriptStep::Op::addActivity: transcript.addActivity(step.event); break;
        }
    }
    // Has to follow the replay and come before textSoFar and displayText are read, so that both
    // take in whatever it adds.
    transcript.appendTail(in.text);
    // Asked of the transcript before repeats of the cards are taken out, so it can be true even
    // when the text left to show is empty.
    const bool textSoFar = !transcript.textSoFar().isEmpty();
    const QString shown = boxShownText(plan, transcript.displayText());

    std::vector<TurnBoxRow> out;
    boxTurnRows(in, plan, transcript, shown, out);
    // Noted before the failure row goes in, so that row asks for a gap only when activity or text
    // stands above it.
    const bool hasTurnRows = !out.empty();

    // While the turn is still streaming a failure message is held back.
    if (in.failureMessage && !in.isStreaming)
        out.push_back(boxRow(QStringLiteral("failure_") + in.keyPrefix, "failure",
                             {{QStringLiteral("message"), *in.failureMessage}, {QStringLiteral("detail"), in.failureDetail},
                              {QStringLiteral("gapAbove"), hasTurnRows},
                              {QStringLiteral("offersRetry"), in.failureOffersRetry}}));

    for (const auto &d : plan.drafts) {
        // A draft that a later turn shows is only a stub here. The two forms have different keys,
        // so when draft d7 moves on, post_draft_d7 goes and post_draft_stub_d7 comes as a new row
        // instead of the full card being changed in place.
        const bool live = !in.draftsShownElsewhere.contains(d->draftId);
        out.push_back(boxRow((live ? QStringLiteral("post_draft_") : QStringLiteral("post_draft_stub_")) + d->draftId, "draft",
                             {{QStringLiteral("draftId"), d->draftId},
                              {QStringLiteral("platforms"), d->platforms},
                              {QStringLiteral("caption"), d->caption},
                              {QStringLiteral("stub"), !live}}));
    }
    if (plan.script) {
        const QString id = plan.script->scriptId;
        // A script without an id cannot be matched with one in another turn, so it is always drawn
        // in full, and it takes the turn's prefix as its key.
        const bool live = id.isEmpty() || !in.scriptsShownElsewhere.contains(id);
        out.push_back(boxRow(QStringLiteral("script_card_") + (id.isEmpty() ? in.keyPrefix : id), "script",
                             {{QStringLiteral("title"), plan.script->title},
                              {QStringLiteral("scriptId"), id},
                              {QStringLiteral("script"), plan.script->script},
                              {QStringLiteral("note"), plan.script->note},
                              {QStringLiteral("stub"), !live}}));
    }

    bool firstGroupRow = true;
    // Only the first row of a group can get a gap, and each call uses up that first place. Call it
    // once per row, and set firstGroupRow back to true before the next group.
    auto gapped = [&firstGroupRow](QVariantMap data, bool gapWanted) {
        data.insert(QStringLiteral("gapAbove"), firstGroupRow && gapWanted);
        firstGroupRow = false;
        return data;
    };
    for (const Row &g : plan.gateRows) {
        if (g.kind == Row::Kind::signInAgain) {
            out.push_back(boxRow(g.key, "signIn", gapped({}, textSoFar)));
            continue;
        }
        const auto *gate = g.event->as<FlowGateEvent>();
        // Stored under the key the row is given just below, since setTurn looks the event up by
        // row id.
        if (gateEvents) gateEvents->insert(g.key, g.event);
        out.push_back(boxRow(g.key, "gate",
                             gapped({{QStringLiteral("stopped"), g.stopped},
                                     {QStringLiteral("canAnswer"), gate && gate->canAnswer()},
                                     {QStringLiteral("gate"), gate ? boxVariantOf(gate->toJson().value("gate", Json::object())) : QVariant()}},
                                    textSoFar)));
    }

    firstGroupRow = true;
    for (const Row &m : plan.mediaRows) {
        const char *kind = nullptr;
        QVariantMap data = boxMediaData(m, in, kind);
        // Skipped before firstGroupRow is cleared, so a row without a view does not take the first
        // place from the next card.
        if (!kind) continue;
        // Cards stand apart from each other and from whatever the box drew above them.
        data.insert(QStringLiteral("gapAbove"), !firstGroupRow || textSoFar || !out.empty());
        firstGroupRow = false;
        out.push_back(boxRow(m.key, kind, data));
    }

    // Avatars go back to the rule of one gap per group, unlike the media cards, which each stand
    // apart.
    firstGroupRow = true;
    for (const Row &a : plan.avatarRows) {
        const auto *avatars = a.event->as<AvatarResultsEvent>();
        QVariantList list;
        for (const AvatarResult &r : avatars->avatars) list << boxAvatarOf(r);
        out.push_back(boxRow(a.key, "avatars",
                             gapped({{QStringLiteral("header"), avatarsHeader(int(list.size()))}, {QStringLiteral("avatars"), list}},
                                    textSoFar || !plan.mediaRows.isEmpty())));
    }

    // Follow-up questions belong under the newest turn only; on an earlier one they would offer to
    // continue a conversation that has moved on.
    if (in.isLast) {
        const QStringList questions = SearchAgentDrawerState::followUpChipQuestions(plan.followUps);
        if (!questions.isEmpty())
            out.push_back(boxRow(QStringLiteral("follow_ups_") + in.keyPrefix, "followUps", {{QStringLiteral("questions"), questions}}));
    }
    return out;
}

// Finds or makes the controller for a gate row. It is made once per key and reused on later calls,
// so a card keeps its state while the turn streams, and only its request is refreshed. Returns
// null when the event is missing or is not a gate.
RequestCardController *TurnBoxModel::gateController(const QString &key, const AnswerEngineEventPtr &event, bool stopped) {
    const auto gate = std::dynamic_pointer_cast<const FlowGateEvent>(event);
    if (!gate) return nullptr;
    // A reference into the hash, valid only while nothing else is inserted, so do not add to
    // _gates before the return. A new key starts as null, and the entry also turns null if its
    // controller is destroyed elsewhere; either way a new one is made.
    QPointer<RequestCardController> &slot = _gates[key];
    // A gate without an event id or an activity id has nowhere to send an answer: read-only.
    if (!slot && !gate->canAnswer()) slot = new RequestCardController(this);
    if (!slot) {
        slot = new RequestCardController(this);
        // The callback can run after the model is gone; the guarded pointer lets it notice that
        // and report the answer as not sent.
        QPointer<TurnBoxModel> self(this);
        // The card asks with the gate as it is now; its ids do not change under one key.
        const std::optional<QString> activityId = gate->activityId, eventId = gate->eventId, questionId = gate->questionId;
        const QString brief = gate->brief;
        // Without options of its own a gate is a yes or no: its primary button approves (or
        // retries) with the brief, its decline button cancels; an option is a decision.
        const bool yesNo = gate->options.isEmpty();
        slot->setOnAnswer([self, activityId, eventId, questionId, brief, yesNo](RequestButton button,
                                                                              std::optional<QString> words) -> QCoro::Task<bool> {
            if (!self || !self->_onGate) co_return false;
            FlowGateAnswer a{activityId, eventId, questionId};
            // With no options, a primary button of any id approves. With options, a button called
            // plan-b is neither an approval nor a cancel, so it is sent as the decision plan-b.
            const bool approves = button.id == QLatin1String("approve") || button.id == QLatin1String("retry") ||
                                  (yesNo && button.role == RequestButtonRole::primary);
            // A cancel fills in nothing beyond the ids: no brief and no decision.
            const bool cancels = button.id == QLatin1String("cancel") || (yesNo && button.role == RequestButtonRole::decline);
            if (approves) {
                a.approved = true;
                // Words that came with the button replace the gate's brief, even when they are
                // empty; the brief is used only when there are none at all.
                a.brief = words.value_or(brief);
            } else if (!cancels) {
                // An exact "approve" was handled above, so this catches other spellings of the id,
                // such as "Approve". Those count as approval but still go out as a decision.
                a.approved = ChatTrim::trim(button.id).toLower() == QLatin1String("approve");
                a.decision = button.id;
            }
            // Copied to a local so the handler outlives the wait even if the model is destroyed or
            // given another handler meanwhile. Nothing captured is read after the co_await; keep
            // it that way.
            const GateAnswerHandler handler = self->_onGate;
            const bool sent = co_await handler(a);
            co_return sent;
        });
        slot->setOnTyped([self, activityId, eventId, questionId](QString text) -> QCoro::Task<bool> {
            if (!self || !self->_onGate) co_return false;
            FlowGateAnswer a{activityId, eventId, questionId};
            // Typing " Approve " approves, since case and outer blanks are ignored here, while the
            // decision carries the text exactly as typed.
            a.approved = ChatTrim::trim(text).toLower() == QLatin1String("approve");
            a.decision = text;
            const GateAnswerHandler handler = self->_onGate;
            const bool sent = co_await handler(a);
            co_return sent;
        });
    }
    // A copy, so the status and id changes below touch only what the card shows, not the event
    // that other code shares.
    Json json = gate->toJson().value("gate", Json::object());
    // A gate still waiting when its turn was stopped shows as stopped.
    if (stopped && (gate->isPending() || gate->isLoading())) json["status"] = "stopped";
    if (!gate->canAnswer()) {
        // Without its ids the card's request has nothing that an answer could be addressed to.
        json.erase("event_id");
        json.erase("activity_id");
    }
    // Runs on every call, for new and reused controllers alike, so a card follows its gate from
    // waiting to answered.
    slot->setRequest(RequestFrom::gate(json));
    return slot;
}

// Shares _gates with the gate cards, so a sign-in row's key must never equal a gate's. Its request
// is fixed and therefore set once, and its callback captures nothing, so it does not depend on the
// model still being there.
RequestCardController *TurnBoxModel::signInController(const QString &key) {
    QPointer<RequestCardController> &slot = _gates[key];
    if (!slot) {
        slot = new RequestCardController(this);
        slot->setRequest(SignInAgain::model());
        slot->setOnAnswer([](RequestButton, std::optional<QString>) -> QCoro::Task<bool> {
            const bool done = co_await SignInAgain::run();
            co_return done;
        });
    }
    return slot;
}

// Rebuilds the whole turn from the input and can be called for every streamed change; stable row
// keys are what carry cards over from one call to the next.
void TurnBoxModel::setTurn(const TurnBoxInput &in) {
    QHash<QString, AnswerEngineEventPtr> gates;
    std::vector<TurnBoxRow> rows = rowsFor(in, &gates);
    // Gate rows carry their card's controller, kept under the gate's key.
    QSet<QString> kept;
    for (TurnBoxRow &r : rows) {
        if (r.kind == QLatin1String("gate"))
            r.request = gateController(r.id, gates.value(r.id), r.data.value(QStringLiteral("stopped")).toBool());
        else if (r.kind == QLatin1String("signIn"))
            r.request = signInController(r.id);
        else
            continue;
        // Reached only by rows that have a controller; the release loop below drops every key not
        // noted here.
        kept.insert(r.id);
    }
    // Must be worked out before the next line, which moves the rows away.
    const bool drawsAsks = std::any_of(rows.begin(), rows.end(), [](const TurnBoxRow &r) { return r.kind == QLatin1String("asks"); });
    _rows->replaceAll(std::move(rows));
    for (auto it = _gates.begin(); it != _gates.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        // Released only after the new rows are in, so no row still points at it, and with
        // deleteLater because the call may come from within the controller's own callback.
        if (it.value()) it.value()->deleteLater();
        it = _gates.erase(it);
    }
    // The signal covers these three values only: new text or new cards reach the view through the
    // rows. The fields are stored before the signal goes out, so a listener reads the new ones.
    if (_keyPrefix != in.keyPrefix || _streaming != in.isStreaming || _drawsAsks != drawsAsks) {
        _keyPrefix = in.keyPrefix;
        _streaming = in.isStreaming;
        _drawsAsks = drawsAsks;
        emit changed();
    }
}

// Empties the rows before releasing the controllers they point at, the same order as in setTurn.
// The key prefix and streaming flag keep their last values.
void TurnBoxModel::clear() {
    _rows->clear();
    if (_drawsAsks) {
        _drawsAsks = false;
        emit changed();
    }
    for (auto &g : _gates)
        if (g) g->deleteLater();
    _gates.clear();
}

void TurnBoxModel::downloadMedia(const QVariantMap &attachment) {
    const QString url = attachment.value(QStringLiteral("url")).toString();
    const QString title = attachment.value(QStringLiteral("title")).toString();
    // Not waited for, so this returns at once; the guarded pointer covers a model destroyed while
    // the download runs. An empty title is passed as no title.
    platform::fireAndForget(ThreadNotice::downloadMediaFromThread(QPointer<QObject>(this),
                                                                  normalizeAgentMediaKind(attachment.value(QStringLiteral("type")).toString(), url),
                                                                  title.isEmpty() ? std::nullopt : std::optional(title), url),
                            QStringLiteral("[SearchAgent] download"));
}

void TurnBoxModel::openAvatar(const QVariantMap &avatar) { TurnAvatarSheet::open(avatar); }

// Does no retry itself; it only passes the request on to whoever listens to the signal.
void TurnBoxModel::retryMedia(const QString &executionId, const QString &toolName) { emit mediaRetryRequested(executionId, toolName); }

} // namespace qh
