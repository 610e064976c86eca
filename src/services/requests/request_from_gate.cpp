/*
 * Turns a gate stored as JSON into a request model. The state comes first, from the status and the
 * expiry time; a gate that has neither an approval id nor the editor-review flow then takes the
 * shorter path for starting a plan. The rest are sorted into approval, review or question, and
 * that kind decides default options, button roles, title and content. Many fields are read under
 * two spellings, and the one listed first is preferred. A gate without an event or activity id
 * cannot be answered here, so an open one carries a notice.
 */
#include "services/requests/request_from.h"
#include "base/cloud/app_cloud.h"
#include <QStringList>
#include "services/requests/approval_preview.h"
#include "services/requests/review_media.h"
#include "services/requests/standing_permission_cards.h"
#include "platform/json_fields.h"
#include "platform/text/ecma_regex.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

// A gate field under its stored key or its alias.
QString gateText(const Json &gate, std::initializer_list<std::string_view> keys) {
    return RequestFrom::s(json::firstPresent(gate, keys));
}

std::optional<QDateTime> gateTime(const Json &gate, std::initializer_list<std::string_view> keys) {
    return RequestFrom::date(json::firstPresent(gate, keys));
}

// A missing or malformed list gives an empty result, which gate() reads as "no options of its
// own". Entries are not filtered, so positions match the stored list.
QStringList gateOptions(const Json &gate) {
    QStringList out;
    const Json *options = json::member(gate, "options");
    if (options && options->is_array())
        for (const Json &o : *options) out << json::text(&o);
    return out;
}

QString firstNonEmpty(std::initializer_list<QString> texts) {
    for (const QString &t : texts)
        if (!t.isEmpty()) return t;
    return {};
}

// Does not check the link; both callers add the button only when the link is filled.
RequestButton openWorkButton(const RequestFrom::OpenWork &open) {
    RequestButton b{QStringLiteral("open-work"), open.label, RequestButtonRole::quiet};
    b.url = open.link;
    return b;
}

// Builds the card that asks to start a plan. The flow picks the title and the yes word, and an
// unknown flow gets the general "Start this plan?".
RequestModel startFlow(const Json &gate, RequestState state, const std::optional<QString> &briefArg,
                       const std::optional<RequestFrom::OpenWork> &open) {
    const QString flow = gateText(gate, {"flow"});
    const bool screenplay = flow == QLatin1String("screenplay");
    RequestModel r;
    if (screenplay) r.title = RequestContract::question(QStringLiteral("review"), QStringLiteral("screenplay"));
    else if (flow == QLatin1String("video")) r.title = QStringLiteral("Make this video?");
    else if (flow == QLatin1String("music")) r.title = QStringLiteral("Make this song?");
    else if (flow == QLatin1String("publish")) r.title = RequestContract::question(QStringLiteral("review"), QStringLiteral("postNoPlatform"));
    else r.title = QStringLiteral("Start this plan?");
    const RequestContract::CardWords card = RequestFrom::card(flow == QLatin1String("publish") ? QStringLiteral("publish") : QStringLiteral("generic"));
    const QString yes = screenplay ? QStringLiteral("Approve and create")
                                   : (flow == QLatin1String("publish") ? card.yes : QStringLiteral("Start"));
    // A brief from the caller wins even when it is empty; the stored one is used only when none
    // was passed.
    const QString brief = briefArg ? *briefArg : json::text(gate, "brief");
    const QString eventId = gateText(gate, {"event_id", "eventId"});
    const QString activityId = gateText(gate, {"activity_id", "activityId"});
    // One of the two ids is enough. Without either there is no target for an answer, so the
    // buttons and the editable brief are left out.
    const bool canAnswer = !eventId.isEmpty() || !activityId.isEmpty();
    const bool open_ = state == RequestState::waiting || state == RequestState::undelivered;
    // The brief can be edited only while an answer is still possible. In other states it is shown
    // as plain text, and a blank one is skipped.
    if (open_ && canAnswer) {
        r.things << RequestWords{.words = brief,
                                 .label = screenplay ? QStringLiteral("Screenplay") : QStringLiteral("Brief"),
                                 .mono = screenplay,
                                 .minLines = screenplay ? 8 : 2};
    } else if (!brief.trimmed().isEmpty()) {
        r.things << RequestText{brief.trimmed(), screenplay};
    }
    if (canAnswer) {
        // After a failed delivery, "retry" takes the place of "approve"; cancel stays beside it in
        // both cases.
        if (state == RequestState::undelivered)
            r.buttons << RequestButton{QStringLiteral("retry"), RequestContract::word(QStringLiteral("tryAgain")), RequestButtonRole::primary};
        else
            r.buttons << RequestButton{QStringLiteral("approve"), yes, RequestButtonRole::primary};
        r.buttons << RequestButton{QStringLiteral("cancel"), card.no, RequestButtonRole::decline};
    }
    if (open && !open->link.isEmpty()) r.buttons << openWorkButton(*open);
    r.kind = RequestKind::approval;
    r.state = state;
    // An answered state comes only from the status "approved", so the yes word is the answer.
    if (state == RequestState::answered) r.answer = yes;
    if (state == RequestState::undelivered) r.error = json::text(gate, "error");
    if (open_ && !canAnswer) r.notice = RequestContract::word(QStringLiteral("deviceOnly"));
    r.footnote = QString();
    // The event id is preferred and the activity id stands in. Here the source id is the same,
    // unlike in gate().
    r.id = firstNonEmpty({eventId, activityId});
    r.sourceId = r.id;
    r.needsEventId = eventId;
    r.questionId = gateText(gate, {"question_id", "questionId"});
    r.source = RequestSource::gate;
    return r;
}

} // namespace

bool RequestFrom::announcesOwnWords(const QString &option) {
    // Static, so the pattern is built on the first call and then reused.
    static const platform::text::EcmaRegex pattern(
        QStringLiteral("^(?:(?:i(?:'|\u2019)?ll|i will|i'm going to|i am going to|let me|i can)\\s+(?:just\\s+)?(?:paste|type|write|copy)\\b"
                       "|(?:i'm |i am |i\u2019m )?(?:pasting|typing)\\b)"),
        platform::text::EcmaRegex::IgnoreCase);
    return pattern.hasMatch(option.trimmed());
}

// Maps the stored status to a request state at the given time. The order matters little for the
// named statuses, but the last line catches every other word.
RequestState RequestFrom::gateState(const Json &gate, const QDateTime &now) {
    QString status = s(gate, "status");
    // A gate with no status is treated as cancelled, so it does not show up as open.
    if (status.isEmpty()) status = QStringLiteral("cancelled");
    // The expiry matters only for "resolved" and for statuses not named below. An approved gate
    // stays answered after its expiry time.
    const bool lapsed = Requests::hasLapsed(gateTime(gate, {"expiresAt", "expires_at"}), now);
    if (status == QLatin1String("loading")) return RequestState::sending;
    if (status == QLatin1String("approved")) return RequestState::answered;
    if (status == QLatin1String("error")) return RequestState::undelivered;
    if (status == QLatin1String("resolved")) return lapsed ? RequestState::lapsed : RequestState::elsewhere;
    if (status == QLatin1String("cancelled")) return RequestState::elsewhere;
    if (status == QLatin1String("stopped")) return RequestState::stopped;
    // Any other status counts as open until the expiry time has passed.
    return lapsed ? RequestState::lapsed : RequestState::waiting;
}

// Looks for a question in steps: the gate's own title, the review flow, the editor, then the
// general one for work.
QString RequestFrom::reviewQuestion(const Json &gate) {
    const QString title = gateText(gate, {"title", "question"});
    if (!title.isEmpty()) return title;
    const Json *review = json::member(gate, "review");
    const QString flow = review ? s(*review, "flow") : QString();
    // The "post" flow is passed over here, so such a gate is worded by its editor or by the
    // general question.
    if (!flow.isEmpty() && flow != QLatin1String("post")) {
        const QString q = RequestContract::question(QStringLiteral("review"), flow);
        // A flow without a contract question gives an empty text, and the search goes on.
        if (!q.isEmpty()) return q;
    }
    const QString editor = s(gate, "editor");
    if (editor == QLatin1String("studio") || editor == QLatin1String("video")) return QStringLiteral("Approve the video work?");
    // The editor's name goes straight into the sentence, as in "Approve the music work?".
    if (editor == QLatin1String("board") || editor == QLatin1String("image") || editor == QLatin1String("music"))
        return QStringLiteral("Approve the ") + editor + QStringLiteral(" work?");
    return RequestContract::question(QStringLiteral("review"), QStringLiteral("work"));
}

RequestModel RequestFrom::gate(const Json &g, const std::optional<QString> &briefArg, const std::optional<QDateTime> &nowArg,
                               const std::optional<OpenWork> &open) {
    // A caller can fix the time; otherwise the app's agreed time is used rather than the device
    // clock read directly.
    const QDateTime now = nowArg ? *nowArg : AppCloud::agreedNow().toDateTime();
    const RequestState state = gateState(g, now);
    const QString approvalId = gateText(g, {"approvalId", "approval_id"});
    const bool approval = !approvalId.isEmpty();
    // Leaves early for plan starts. The code below can therefore count on an approval id or the
    // editor-review flow.
    if (!approval && s(g, "flow") != QLatin1String("editor-review")) return startFlow(g, state, briefArg, open);

    const Json *reviewMap = json::member(g, "review");
    const QString reviewFlow = reviewMap ? s(*reviewMap, "flow") : QString();
    const QString editor = s(g, "editor");
    // An approval id rules a review out. Otherwise a review flow is enough, or an editor other
    // than "primary" on a gate not marked as a question: editor "board" with no kind is a review,
    // editor "primary" is a question.
    const bool review = !approval && (!reviewFlow.isEmpty()
                                      || (s(g, "kind") != QLatin1String("question") && !editor.isEmpty() && editor != QLatin1String("primary")));
    const RequestKind kind = approval ? RequestKind::approval : review ? RequestKind::review : RequestKind::question;

    QStringList options = gateOptions(g);
    const bool hasOptions = !options.isEmpty();
    // A review without options gets two stock values to answer with. The labels shown for them
    // come from the card, so the value and the visible word can differ.
    if (!hasOptions && review) options = {QStringLiteral("Approve"), QStringLiteral("Request changes")};
    const RequestContract::CardWords card = RequestFrom::card(review ? QStringLiteral("review") : QStringLiteral("generic"));
    QStringList values = options;
    // An approval without options answers with the card's own words. A question without options
    // keeps an empty list and relies on the text box.
    if (approval && !hasOptions) values = {card.yes, card.no};

    RequestModel r;
    for (int i = 0; i < values.size(); ++i) {
        // Without own options there are two values at most, so the first is the yes and the other
        // the no.
        const QString label = hasOptions ? values[i] : (i == 0 ? card.yes : card.no);
        RequestButtonRole role = RequestButtonRole::primary;
        // With two choices the second counts as a refusal. In a question with three or more, the
        // later ones are equal alternatives and none is marked as a no; approvals and reviews mark
        // all after the first as decline.
        if (i > 0) role = kind == RequestKind::question && values.size() >= 3 ? RequestButtonRole::option : RequestButtonRole::decline;
        RequestButton b{values[i], label, role};
        b.ownWords = kind == RequestKind::question && announcesOwnWords(values[i]);
        r.buttons << b;
    }
    if (open && !open->link.isEmpty()) r.buttons << openWorkButton(*open);
    if (kind == RequestKind::question)
        r.typed = RequestTyped{RequestContract::word(QStringLiteral("orTellIt")), RequestContract::word(QStringLiteral("sendAnswer"))};

    const QString brief = s(g, "brief");
    if (approval) {
        const QString title = gateText(g, {"title", "question"});
        r.title = title.isEmpty() ? RequestContract::question(QStringLiteral("device"), QStringLiteral("fallback")) : title;
        // Once the gate is answered, the brief is no longer given as a reason.
        if (state != RequestState::answered) r.reason = brief;
        // The preview is handed the label of the first button, which is the yes.
        if (const auto preview = ApprovalPreview::clean(json::valueOf(g, "preview")))
            r.things << preview->things(hasOptions ? options.front() : card.yes);
    } else if (review) {
        r.title = reviewQuestion(g);
        if (!brief.isEmpty()) r.things << RequestText{brief};
        const QString reviewBrief = reviewMap ? s(*reviewMap, "brief") : QString();
        if (!reviewBrief.isEmpty()) r.things << RequestText{reviewBrief, true};
    } else {
        const QString title = gateText(g, {"title", "question"});
        // A brief can serve as the title if it is a single line within the title limit. A longer
        // one stays below, under the general question label.
        const bool briefFits = !brief.isEmpty() && brief.size() <= Requests::MaxTitleChars && !brief.contains(QLatin1Char('\n'));
        const bool briefIsTitle = title.isEmpty() && briefFits;
        r.title = !title.isEmpty() ? title : briefIsTitle ? brief : RequestContract::requestKindLabel(QStringLiteral("question"));
        // A brief already used as the title is not repeated as text.
        if (!brief.isEmpty() && !briefIsTitle) r.things << RequestText{brief};
    }
    const QList<ReviewMediaItem> media = ReviewMedia::reviewMedia(json::valueOf(g, "media"));
    if (!media.isEmpty()) r.things << RequestMedia{media};

    const QString selected = gateText(g, {"selected_option", "selectedOption"});
    const QString eventId = gateText(g, {"event_id", "eventId"});
    const QString activityId = gateText(g, {"activity_id", "activityId"});
    r.id = firstNonEmpty({approvalId, eventId, activityId});
    // The last two ids are swapped compared with r.id. For event "e1" and activity "a1" without an
    // approval, the id is "e1" and the source id is "a1".
    r.sourceId = firstNonEmpty({approvalId, activityId, eventId});
    r.needsEventId = eventId;
    r.questionId = gateText(g, {"question_id", "questionId"});
    r.source = RequestSource::gate;
    r.kind = kind;
    r.state = state;
    r.askedAt = gateTime(g, {"askedAt", "asked_at", "created_at"});
    // Only approvals show an expiry time, although gateState applies it to other kinds as well.
    if (approval) r.lapsesAt = gateTime(g, {"expiresAt", "expires_at"});
    if (state == RequestState::answered) {
        // The label is worked out from the model itself, so the buttons, kind and state must be
        // set before this call.
        r.answer = Requests::answeredLabel(r, selected);
        r.answeredAt = gateTime(g, {"answeredAt", "answered_at"});
        // Separates a chosen option from typed text. A long typed answer is also kept whole, in
        // quotation marks, while a long option is not quoted because its button already shows it.
        const bool isValue = std::any_of(r.buttons.cbegin(), r.buttons.cend(), [&](const RequestButton &b) { return b.id == selected; });
        if (!approval && !selected.isEmpty() && selected.size() > Requests::MaxAnswerLabelChars && !isValue)
            r.quotedAnswer = QChar(0x201C) + selected + QChar(0x201D);
    }
    if (state == RequestState::undelivered) r.error = json::text(g, "error");
    const bool canAnswer = !eventId.isEmpty() || !activityId.isEmpty();
    // An open gate without a target id says why it cannot be answered, with different words for
    // approvals and for the rest.
    if ((state == RequestState::waiting || state == RequestState::undelivered) && !canAnswer)
        r.notice = RequestContract::word(approval ? QStringLiteral("deviceOnly") : QStringLiteral("closedUnanswered"));
    if (state == RequestState::sending) r.sending = selected;
    if (approval && StandingPermissionCards::isCardId(approvalId)) r.footnote = QString();
    return Requests::fitTitle(r);
}

} // namespace qh
