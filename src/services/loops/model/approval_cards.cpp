/*
 * Turns pending action-required events into activity cards and merges them with the stored ones.
 * An event is first sorted into a kind by _kindOf, and that kind steers the verdict, the assignee
 * and the wording. The verdict decides whether the card asks for an answer, is a mere suggestion,
 * or stays off the board while work is still running. merge is the way in for a whole board: it
 * finds the events that stored cards already stand for, then passes the rest through toLoop. No
 * state is kept between calls, so equal input gives equal cards.
 */
#include "services/loops/model/approval_cards.h"
#include "services/loops/model/activity_contract_reader.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include "services/loops/model/card_context.h"
#include "services/loops/model/card_title.h"
#include "services/loops/model/loop.h"
#include "services/loops/model/post_review.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"

namespace qh {

namespace {

// Absent and blank text both come out empty, so callers need one isEmpty test for either case.
QString approvalTrimmed(const std::optional<QString> &text) { return text.value_or(QString()).trimmed(); }

Json approvalJsonText(const QString &text) { return Json(text.toStdString()); }

// Absent text becomes JSON null, while present but empty text stays an empty string.
Json approvalOptionalJson(const std::optional<QString> &text) {
    return text ? approvalJsonText(*text) : Json();
}

Json approvalTextList(const QStringList &texts) {
    Json out = Json::array();
    for (const QString &t : texts) out.push_back(t.toStdString());
    return out;
}

// Bodies of the review queue open with this label; it is no part of what the person reads.
QString approvalStripReviewLabel(const QString &text) {
    // Without the multiline option, ^ matches at the very start alone, so the same words further
    // down a body survive. "Review social post: Launch day" becomes "Launch day". The argument is
    // copied first because remove() edits the string in place.
    static const QRegularExpression label(QStringLiteral(R"(^review social post:\s*)"),
                                          QRegularExpression::CaseInsensitiveOption);
    return QString(text).remove(label);
}

const Json *approvalDraftMember(const std::optional<Json> &draft, const char *key) {
    return draft ? json::member(*draft, key) : nullptr;
}

// The draft's platforms when it lists some, else the ones picked on the event.
Json approvalPlatforms(const ApprovalEvent &event, const std::optional<Json> &draft) {
    // An empty or non-array "platforms" counts as no list, so a draft saved before platforms were
    // chosen still shows the event's own selection.
    const Json *listed = approvalDraftMember(draft, "platforms");
    if (listed && listed->is_array() && !listed->empty()) return *listed;
    return approvalTextList(event.selectedPlatforms);
}

} // namespace

// The tests run from strongest to weakest, and the first match wins. A present approvalKind makes
// a gate even if its text is empty, and an agent decision outranks the widget type and the
// remaining id prefixes. "story-12" is a story, but "story-reminder-12" matches nothing here and
// ends as a draft, the kind for everything left over.
QString ApprovalCards::_kindOf(const ApprovalEvent &event) {
    const QString review = event.reviewId.toLower();
    if (review.startsWith(QLatin1String("gate-")) || event.config.approvalKind) return QStringLiteral("gate");
    if (event.agentDecision) return QStringLiteral("question");
    if (event.widgetType == QLatin1String("contentSuggestion")) return QStringLiteral("idea");
    if (review.startsWith(QLatin1String("intr-"))) return QStringLiteral("intr");
    if (review.startsWith(QLatin1String("story-")) && !review.startsWith(QLatin1String("story-reminder-")))
        return QStringLiteral("story");
    if (review.startsWith(QLatin1String("idea-"))) return QStringLiteral("idea");
    return QStringLiteral("draft");
}

// The kind alone is not enough, because "draft" is also the fallback: a "story-reminder-12" event
// has that kind but is no post. The id prefix separates the two.
bool ApprovalCards::isPostApproval(const ApprovalEvent &event) {
    return _kindOf(event) == QLatin1String("draft") && event.reviewId.startsWith(QLatin1String("draft-"));
}

QString ApprovalCards::_stage(const ApprovalEvent &event) { return approvalTrimmed(event.config.stage).toLower(); }

// Ideas are judged by stage before status, so an idea in stage "review" asks for a decision even
// while its status says "generating". An idea with any other stage, or none, is a suggestion
// unless its status is "generating". The other kinds have no suggestion state: they ask for a
// decision as soon as they are not generating.
ApprovalCards::Verdict ApprovalCards::_verdictFor(const ApprovalEvent &event) {
    const bool generating = event.status.trimmed().toLower() == QLatin1String("generating");
    if (_kindOf(event) != QLatin1String("idea")) return generating ? Verdict::inFlight : Verdict::decide;
    const QString stage = _stage(event);
    if (stage == QLatin1String("review") || stage == QLatin1String("storyboarding")) return Verdict::decide;
    if (stage == QLatin1String("generating")) return Verdict::inFlight;
    return generating ? Verdict::inFlight : Verdict::suggest;
}

bool ApprovalCards::_needsDecision(const ApprovalEvent &event) { return _verdictFor(event) == Verdict::decide; }

std::optional<QString> ApprovalCards::_mediaType(const ApprovalEvent &event) {
    static const QStringList known = {QStringLiteral("video"), QStringLiteral("image"), QStringLiteral("carousel"),
                                      QStringLiteral("music"), QStringLiteral("text")};
    // The first field holding a known value wins, and unknown values are passed over rather than
    // ending the search. With format "reel" and mediaType "Video" the result is "video".
    for (const std::optional<QString> *field : {&event.config.format, &event.config.mediaType, &event.config.contentType}) {
        const QString value = approvalTrimmed(*field).toLower();
        if (known.contains(value)) return value;
    }
    return std::nullopt;
}

// For kinds other than interactions and stories, an explicit agent id comes first, then the media
// type, then the avatar. A carousel goes to "image"; "text" or no media type falls through to the
// avatar, and without an avatar the card has no assignee.
std::optional<QString> ApprovalCards::_assigneeFor(const ApprovalEvent &event, const std::optional<QString> &mediaType) {
    const QString avatar = event.avatarId.trimmed();
    const std::optional<QString> byAvatar = avatar.isEmpty() ? std::nullopt : std::optional<QString>(avatar);
    const QString kind = _kindOf(event);
    // Interactions and journal entries are the avatar's own, whoever drafted them.
    if (kind == QLatin1String("intr") || kind == QLatin1String("story")) return byAvatar;
    if (const QString agent = approvalTrimmed(event.config.agentId); !agent.isEmpty()) return agent;
    if (mediaType == QLatin1String("video")) return QStringLiteral("video");
    if (mediaType == QLatin1String("music")) return QStringLiteral("music");
    if (mediaType == QLatin1String("image") || mediaType == QLatin1String("carousel")) return QStringLiteral("image");
    return byAvatar;
}

// Joins kind and event id, so an idea with event id "e7" gives "idea:e7". A changed kind therefore
// changes the reference, while the card id from _idFor stays "ar_e7".
QString ApprovalCards::_sourceRefFor(const ApprovalEvent &event) {
    return _kindOf(event) + QLatin1Char(':') + event.eventId;
}

QString ApprovalCards::_idFor(const QString &eventId) { return QStringLiteral("ar_") + eventId; }

// A missing draft, a missing key and a value that is not text all give an empty string, so callers
// can chain fallbacks without checking types.
QString ApprovalCards::_draftText(const std::optional<Json> &draft, const char *key) {
    const Json *v = approvalDraftMember(draft, key);
    return v && v->is_string() ? json::string(v).trimmed() : QString();
}

QString ApprovalCards::_text(const ApprovalEvent &event, const std::optional<Json> &draft) {
    if (isPostApproval(event)) {
        QString fallback;
        // Draft text comes before event text, so the card reflects the saved post. The fallback
        // stays empty when all four candidates are blank.
        for (const QString &candidate : {_draftText(draft, "content"), _draftText(draft, "description"),
                                         event.description.trimmed(), event.body.trimmed()})
            if (!candidate.isEmpty()) {
                fallback = candidate;
                break;
            }
        const Json *draftTitle = approvalDraftMember(draft, "title");
        // Once a draft exists, the event's title is no longer consulted: a draft without a title
        // hands null to postTitle, along with the fallback text. The event's title is used when
        // there is no draft at all.
        const Json title = draft ? (draftTitle ? *draftTitle : Json()) : approvalJsonText(event.title);
        return PostReview::postTitle(title, fallback);
    }
    for (const QString &candidate :
         {approvalTrimmed(event.config.hook), event.title.trimmed(), event.body.trimmed(), event.description.trimmed()})
        if (!candidate.isEmpty()) return permissionTitle(candidate.size() > 280 ? candidate.left(280) : candidate);
    const QString kind = _kindOf(event);
    if (kind == QLatin1String("intr")) return QStringLiteral("An interaction is waiting");
    if (kind == QLatin1String("story")) return QStringLiteral("A journal entry is waiting");
    if (kind == QLatin1String("idea")) return QStringLiteral("An idea is waiting");
    return QStringLiteral("Something is waiting for you");
}

// Needs the finished card text, because a candidate equal to it is skipped to keep the card from
// saying the same thing twice. The comparison comes after the review label is stripped and before
// the cut to 2000 characters. If the angle repeats the card text, the draft's content is tried
// next.
QString ApprovalCards::_note(const ApprovalEvent &event, const QString &cardText, const std::optional<Json> &draft) {
    const QString content = _draftText(draft, "content");
    const QString fromDraft = content.isEmpty() ? _draftText(draft, "description") : content;
    for (const QString &raw : {approvalTrimmed(event.config.angle), fromDraft, event.body, event.description}) {
        const QString candidate = approvalStripReviewLabel(raw.trimmed());
        if (candidate.isEmpty() || candidate == cardText) continue;
        return candidate.size() > 2000 ? candidate.left(2000) : candidate;
    }
    return {};
}

// toLoop asks for this line only when the verdict is decide. A recorded error is reported first,
// whatever the kind, so a failed attempt hides the usual question.
QString ApprovalCards::_needsLine(const ApprovalEvent &event, const std::optional<Json> &draft) {
    if (!event.lastError.trimmed().isEmpty()) return QStringLiteral("Last attempt failed — tap to retry");
    if (isPostApproval(event)) {
        const QString draftAvatar = _draftText(draft, "avatarName");
        const Json avatarName = approvalJsonText(draftAvatar.isEmpty() ? event.avatarName : draftAvatar);
        const Json *placement = approvalDraftMember(draft, "placement");
        // Members the draft lacks are passed on as JSON null, so metaLine and postTime receive a
        // value in every case.
        const Json *scheduled = approvalDraftMember(draft, "scheduled_time");
        return PostReview::metaLine(avatarName, placement ? *placement : Json(), approvalPlatforms(event, draft),
                                    PostReview::postTime(scheduled ? *scheduled : Json()));
    }
    const QString kind = _kindOf(event);
    if (kind == QLatin1String("question")) {
        const QString asked = event.description.trimmed();
        return asked.isEmpty() ? QStringLiteral("Answer the agent question") : asked;
    }
    if (kind == QLatin1String("gate")) {
        const QString reason = plainReason(event.description);
        return reason.isEmpty() ? QStringLiteral("Approve this step?") : reason;
    }
    // A card that reaches this point through toLoop has stage "review" or "storyboarding", the two
    // stages in which an idea needs a decision, so two texts are enough.
    if (kind == QLatin1String("idea"))
        return _stage(event) == QLatin1String("storyboarding") ? QStringLiteral("Storyboard the shots")
                                                               : QStringLiteral("Ready — review and publish");
    if (kind == QLatin1String("intr")) {
        static const QHash<QString, QString> asks = {
            {QStringLiteral("dm"), QStringLiteral("Send this DM?")},
            {QStringLiteral("comment"), QStringLiteral("Post this comment?")},
            {QStringLiteral("like"), QStringLiteral("Like this post?")},
            {QStringLiteral("repost"), QStringLiteral("Repost this?")},
            {QStringLiteral("follow"), QStringLiteral("Follow them?")},
        };
        // The type is trimmed and lowercased to match the keys, so " DM " finds "Send this DM?".
        // An absent or unlisted type gets the general question.
        return asks.value(approvalTrimmed(event.config.interactionType).toLower(),
                          QStringLiteral("Approve this interaction?"));
    }
    if (kind == QLatin1String("story")) return QStringLiteral("Review this journal entry");
    return QStringLiteral("Review and publish");
}

// Builds one card without checking whether it belongs on the board; merge filters first. An
// in-flight event passed here directly would come out as "proposed", since anything but a decide
// verdict does.
Loop ApprovalCards::toLoop(const ApprovalEvent &event, const std::optional<Json> &draft) {
    const std::optional<QString> mediaType = _mediaType(event);
    const bool decide = _needsDecision(event);
    const QString conversation = approvalTrimmed(event.config.conversationId);
    const QString kind = _kindOf(event);

    Loop card;
    card.id = _idFor(event.eventId);
    card.text = _text(event, draft);
    card.kind = kind == QLatin1String("intr") ? QStringLiteral("voice") : QStringLiteral("create");
    // card.text must be set before this call, as the note is compared with it.
    card.note = _note(event, card.text, draft);
    card.state = decide ? QStringLiteral("committed") : QStringLiteral("proposed");
    card.origin = QStringLiteral("pipeline");
    card.hasTime = false;
    card.repeatFreq = QStringLiteral("none");
    card.sourceRef = _sourceRefFor(event);
    if (!conversation.isEmpty()) card.conversationId = conversation;
    card.createdAt = event.createdAt;
    card.assignee = _assigneeFor(event, mediaType);
    if (const QString avatar = event.avatarId.trimmed(); !avatar.isEmpty()) card.avatarId = avatar;
    card.mediaType = mediaType;
    card.context = CardContext::read({event.cardContext,
                                      Json{{"sourceAgent", event.sourceAgent.toStdString()},
                                           {"avatarId", event.avatarId.toStdString()},
                                           {"avatarName", event.avatarName.toStdString()},
                                           {"agentId", approvalOptionalJson(event.config.agentId)}}});
    // Suggestions leave here without a run, so a run on these cards goes together with the
    // "committed" state.
    if (!decide) return card;

    Json run = Json::object();
    run["status"] = "needs_input";
    if (event.createdAt) run["asked_at"] = platform::text::isoUtc(*event.createdAt).toStdString();
    run["needs"] = _needsLine(event, draft).toStdString();
    if (isPostApproval(event)) {
        run["post_card"] = true;
        Json platforms = Json::array();
        // Each platform is converted to text, so post_platforms is a list of strings even if the
        // draft's array holds other kinds of value.
        for (const Json &p : approvalPlatforms(event, draft)) platforms.push_back(json::text(&p).toStdString());
        run["post_platforms"] = std::move(platforms);
    }
    if (kind == QLatin1String("idea")) run["idea_stage"] = _stage(event).toStdString();
    if (!conversation.isEmpty()) run["conversation_id"] = conversation.toStdString();
    if (const QString v = approvalTrimmed(event.config.editorUrl); !v.isEmpty()) run["editor_url"] = v.toStdString();
    if (const QString v = approvalTrimmed(event.config.projectId); !v.isEmpty()) run["project_id"] = v.toStdString();
    if (const QString v = approvalTrimmed(event.config.agentId); !v.isEmpty()) run["agent_id"] = v.toStdString();
    card.run = std::move(run);
    return card;
}

// Runs in three steps: collect the event ids already covered, copy the stored cards in their given
// order, then append cards for uncovered events. No stored card is dropped. Example: with a closed
// stored card for e1 and events e1, e2, e2, the result is that stored card followed by one
// "ar_e2".
QList<Loop> ApprovalCards::merge(const QList<Loop> &stored, const QList<ApprovalEvent> &events, const Json &drafts) {
    QSet<QString> covered;
    for (const Loop &card : stored) {
        // This check comes before the isOpen test, so a closed card still covers its event and the
        // same request does not return as a new card. Ids the run waits on or has queued count
        // only while the card is open.
        if (const QString id = card.approvalEventId().value_or(QString()); !id.isEmpty()) covered.insert(id);
        if (!card.isOpen()) continue;
        if (card.runHasAnswerableApproval()) covered.insert(card.runNeedsEventId().trimmed());
        for (const QString &id : card.runQueuedEventIds()) covered.insert(id);
    }
    covered.remove(QString());

    QHash<QString, const ApprovalEvent *> byId;
    // The map points into events, which must stay unchanged while it is in use. It does, as the
    // list is const and outlives the map.
    for (const ApprovalEvent &event : events) byId.insert(event.eventId, &event);

    QList<Loop> out;
    out.reserve(stored.size() + events.size());
    for (const Loop &card : stored) {
        QString id = card.approvalEventId().value_or(QString());
        if (id.isEmpty()) id = card.runNeedsEventId().trimmed();
        const ApprovalEvent *event = id.isEmpty() ? nullptr : byId.value(id);
        if (!event) {
            out << card;
            continue;
        }
        // Only the context of a copy is replaced; text, state and run stay as stored. The card's
        // own displayContext is passed along as the last source.
        Loop lent = card;
        lent.context = CardContext::read({event->cardContext,
                                          Json{{"sourceAgent", event->sourceAgent.toStdString()},
                                               {"avatarId", event->avatarId.toStdString()},
                                               {"avatarName", event->avatarName.toStdString()}},
                                          card.displayContext()});
        out << lent;
    }

    QSet<QString> seen;
    const auto contract = ActivityContractReader::registered();
    for (const ApprovalEvent &event : events) {
        const QString id = event.eventId.trimmed();
        if (id.isEmpty() || covered.contains(id) || seen.contains(id)) continue;
        // The id is marked before the verdict is checked, so the first event with an id settles
        // the matter: if it is in flight, a later duplicate is not shown either.
        seen.insert(id);
        if (_verdictFor(event) == Verdict::inFlight) continue;
        // With no contract registered, this filter is skipped and no event is held back by it.
        if (contract && contract->eventIsOffBoard(event.reviewId.toLower())) continue;
        const Json *draft = json::member(drafts, event.reviewId.toStdString());
        // A draft entry that is not an object is treated as no draft, so the card is built from
        // the event alone.
        out << toLoop(event, draft && draft->is_object() ? std::optional<Json>(*draft) : std::nullopt);
    }
    return out;
}

} // namespace qh
