/*
 * Turns a loop's run, or one gate of it, into a request model. For a run that needs input, the
 * cases are tried from narrow to general: interrupted, continue here, a review with a payload, an
 * approval, then a plain question. A run that needs no input yields a request only when it has
 * failed with no retry ahead or waits for an editor window; otherwise there is no request. Most
 * cases hand their parts to one shared builder, while a gate fills its own model because its ids
 * and times come from the gate. Button labels may be reworded, but the ids stay the answer values.
 */
#include <algorithm>
#include "services/loops/model/loop.h"
#include "services/requests/request_from.h"
#include "services/requests/review_media.h"
#include "platform/json_fields.h"

namespace qh {

namespace {

// An unset time stays unset instead of turning into a made-up date; a set one is given in local
// time.
std::optional<QDateTime> loopRequestOptTime(const Loop::Time &t) {
    if (!t) return std::nullopt;
    return t->toDateTime().toLocalTime();
}

// Keeps the order within a role; roles go in the order given.
QList<RequestButton> loopButtonsByRole(const QList<RequestButton> &buttons, std::initializer_list<RequestButtonRole> order) {
    // A button whose role is missing from the order is dropped, so callers must list each role
    // they have used.
    QList<RequestButton> out;
    for (RequestButtonRole role : order)
        for (const RequestButton &b : buttons)
            if (b.role == role) out << b;
    return out;
}

// Looks at the ids, which hold the answer values, because the labels may have been reworded.
bool loopHasValue(const QList<RequestButton> &buttons, const QString &value) {
    return std::any_of(buttons.begin(), buttons.end(), [&value](const RequestButton &b) { return b.id == value; });
}

// The caller chooses the role for values that are neither yes nor no: quiet for a run's approval,
// option for a gate.
RequestButtonRole loopRoleOf(const QString &value, RequestButtonRole other) {
    if (value == QLatin1String("once")) return RequestButtonRole::primary;
    if (value == QLatin1String("no")) return RequestButtonRole::decline;
    return other;
}

Json loopTitleValue(const QString &title) { return Json{{"title", toStd(title)}}; }

// Holds the parts that differ between the cases. Callers name the fields they need and leave the
// rest at these defaults; the names must follow the order declared here, so moving a field breaks
// the calls.
struct LoopRequestParts {
    RequestKind kind = RequestKind::question;
    QString question;
    QList<RequestButton> buttons;
    std::optional<QDateTime> askedAt;
    RequestState state = RequestState::waiting;
    QList<RequestThing> things;
    std::optional<RequestTyped> typed;
};

// Fills in what the cases share: the loop's ids, the source and the conversation. The parts are
// taken by value so that their lists can be moved into the model.
RequestModel loopRequest(const Loop &loop, LoopRequestParts parts) {
    RequestModel r;
    r.id = loop.id;
    r.sourceId = loop.id;
    r.kind = parts.kind;
    r.state = parts.state;
    r.title = RequestFrom::contractTitle(parts.question);
    r.askedAt = parts.askedAt;
    r.things = std::move(parts.things);
    r.buttons = std::move(parts.buttons);
    r.typed = std::move(parts.typed);
    r.source = RequestSource::run;
    r.needsEventId = loop.runNeedsEventId();
    r.conversationId = loop.runConversationId().value_or(QString());
    r.questionId = RequestFrom::s(loop.runMap(), "question_id");
    return Requests::fitTitle(r);
}

} // namespace

// Swaps plain yes and no labels for the card's words. The result has the same length and order as
// the options, which callers rely on when they pair a label with the value at the same index.
QStringList RequestFrom::buttonWords(const QStringList &options, const QString &approvalKind, const QString &question) {
    const QString k = cardKindOf(approvalKind, question);
    // Without a card, for publish cards and for an empty list, the options go back unchanged; the
    // early return also keeps first() and last() off an empty list.
    if (k.isEmpty() || k == QLatin1String("publish") || options.isEmpty()) return options;
    const std::optional<RequestContract::CardWords> words = RequestContract::cardWords(k);
    if (!words) return options;
    static const QStringList yesWords = {"publish", "approve", "yes", "ok", "allow", "confirm"};
    static const QStringList noWords = {"not yet", "no", "reject", "decline", "deny", "cancel"};
    QStringList out = options;
    // Only the two ends can change. In "Yes", "Just this week", "No", the outer two take the
    // card's words and the middle one stays.
    if (yesWords.contains(out.first().trimmed().toLower()) && !words->yes.isEmpty()) out.first() = words->yes;
    // The size check keeps a lone option from being read as the no as well as the yes.
    if (out.size() >= 2 && noWords.contains(out.last().trimmed().toLower()) && !words->no.isEmpty()) out.last() = words->no;
    return out;
}

// Recognises the question that offers to make a video and splits it into a title and a body.
// Anything that does not fit exactly gives no result, and the question is then shown as it came.
std::optional<RequestFrom::VideoQuestion> RequestFrom::videoQuestion(const QString &question, const QStringList &options) {
    static const QStringList choices = {QStringLiteral("Make it"), QStringLiteral("Step by step")};
    // Needs both known choices, in either order. The last test refuses the same choice given
    // twice.
    if (options.size() != 2 || !choices.contains(options[0]) || !choices.contains(options[1]) || options[0] == options[1])
        return std::nullopt;
    QString text = question;
    // Line ends are unified first; otherwise a blank line written with carriage returns would not
    // be found by the search below.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text = text.trimmed();
    const qsizetype split = text.indexOf(QStringLiteral("\n\n"));
    if (split <= 0) return std::nullopt;
    // The first blank line is the border. "Make a teaser?", a blank line and "Two scenes." give
    // that title and that body; later blank lines stay in the body.
    VideoQuestion v{.body = text.mid(split + 2).trimmed(), .title = text.left(split).trimmed()};
    // A title that runs over several lines or past the limit is refused rather than cut.
    if (v.title.isEmpty() || v.body.isEmpty() || v.title.size() > Requests::MaxTitleChars || v.title.contains(QLatin1Char('\n')))
        return std::nullopt;
    return v;
}

// Returns nothing when the run has nothing to ask. The time passed in decides whether an approval
// has lapsed and whether a retry is still ahead.
std::optional<RequestModel> RequestFrom::runQuestion(const Loop &loop, const QString &continueWord, const QDateTime &now) {
    const QString text = loop.text.trimmed();
    const Json &run = loop.runMap();
    const Json titleValue = loopTitleValue(text);

    if (loop.runNeedsInput()) {
        std::optional<QDateTime> askedAt = date(json::member(run, "asked_at"));
        // The run's own asking time is preferred; the start of the wait stands in when it is
        // missing.
        if (!askedAt) askedAt = loopRequestOptTime(loop.runWaitingSince());

        // Tested before the options are read, so an interrupted run offers stop and resume
        // whatever it had asked before.
        if (loop.runWasInterrupted()) {
            return loopRequest(loop, {.kind = RequestKind::problem,
                                      .question = RequestContract::question("problem", "interrupted", titleValue),
                                      .buttons = Requests::yesNo(card(QStringLiteral("interrupted")).no, continueWord,
                                                                 QStringLiteral("stop"), QStringLiteral("resume")),
                                      .askedAt = askedAt});
        }
        const QStringList options = loop.runAskedOptions();
        if (loop.runAsksContinueHere()) {
            QList<RequestButton> buttons{{.id = QStringLiteral("resume"), .label = continueWord, .role = RequestButtonRole::primary}};
            // The second option serves as the other choice, and its text is both the label and the
            // answer. The first option is replaced by the resume button.
            const QString other = options.size() >= 2 ? options[1] : RequestContract::word(QStringLiteral("stop"));
            buttons << RequestButton{.id = other, .label = other, .role = RequestButtonRole::option};
            return loopRequest(loop, {.kind = RequestKind::question, .question = loop.runNeeds(), .buttons = buttons, .askedAt = askedAt});
        }

        const QString needs = loop.runNeeds();
        // Only a text that ends in a question mark is used as the question of a review or an
        // approval; otherwise those cases choose their own wording.
        const QString q = needs.endsWith(QLatin1Char('?')) ? needs : QString();
        QList<RequestThing> media;
        if (QList<ReviewMediaItem> items = ReviewMedia::runQuestionMedia(&run); !items.isEmpty())
            media << RequestMedia{std::move(items)};

        if (const Json *payload = json::object(json::member(run, "review_payload"))) {
            const QString flow = s(*payload, "flow").toLower();
            // Other flows go on to the cases below, even when there is a payload.
            if (flow == QLatin1String("screenplay") || flow == QLatin1String("generation") || flow == QLatin1String("pipeline")) {
                QString question = q;
                // The run's question comes first, then the one for the flow, then the general one
                // for work.
                if (question.isEmpty()) question = RequestContract::question(QStringLiteral("review"), flow);
                if (question.isEmpty()) question = RequestContract::question(QStringLiteral("review"), QStringLiteral("work"));
                return loopRequest(loop, {.kind = RequestKind::review,
                                          .question = question,
                                          .buttons = {{.id = QStringLiteral("open"),
                                                       .label = RequestContract::word(QStringLiteral("review")),
                                                       .role = RequestButtonRole::primary}},
                                          .askedAt = askedAt,
                                          .things = media});
            }
        }

        const QString approvalKind = s(run, "approval_kind");
        const QStringList labels = buttonWords(options, approvalKind, needs);
        if (s(run, "needs_kind").toLower() == QLatin1String("approval")) {
            QList<RequestButton> buttons;
            // A label for which the loop gives no answer value is skipped, since tapping it could
            // not be answered.
            for (int i = 0; i < labels.size(); ++i)
                if (const std::optional<QString> value = loop.approvalValueAt(i))
                    buttons << RequestButton{.id = *value, .label = labels[i], .role = loopRoleOf(*value, RequestButtonRole::quiet)};
            buttons = loopButtonsByRole(buttons, {RequestButtonRole::primary, RequestButtonRole::decline, RequestButtonRole::quiet});
            // Both a yes and a no are needed. If either is missing, the whole set is replaced by
            // the standard pair, so an approval can always be refused.
            if (!loopHasValue(buttons, QStringLiteral("once")) || !loopHasValue(buttons, QStringLiteral("no"))) {
                const RequestContract::CardWords words = card(QStringLiteral("generic"));
                buttons = Requests::yesNo(words.no, words.yes, QStringLiteral("no"), QStringLiteral("once"));
            }
            QString question = q;
            if (question.isEmpty())
                question = text.isEmpty() ? RequestContract::question(QStringLiteral("device"), QStringLiteral("fallback"))
                                          : RequestContract::question(QStringLiteral("approval"), QStringLiteral("job"), titleValue);
            return loopRequest(loop, {.kind = RequestKind::approval,
                                      .question = question,
                                      .buttons = buttons,
                                      .askedAt = askedAt,
                                      .state = loop.runApprovalLapsedAt(platform::Timestamp::fromDateTime(now))
                                                   ? RequestState::lapsed
                                                   : RequestState::waiting,
                                      .things = media});
        }

        // Matched against the options as asked, not the reworded labels, because the test compares
        // exact texts.
        const std::optional<VideoQuestion> video = videoQuestion(needs, options);
        QString question = video ? video->title : needs;
        if (question.isEmpty()) question = RequestContract::question(QStringLiteral("question"), QStringLiteral("fallback"));
        QList<RequestThing> things;
        if (video) things << RequestText{video->body, false};
        // For a video question the body comes before the media; for others the media stands alone.
        things << media;
        QList<RequestButton> buttons;
        // Here the label is also the id, so the answer is the text shown. The first becomes
        // primary because the list is still empty when its role is chosen.
        for (const QString &label : labels)
            buttons << RequestButton{.id = label,
                                     .label = label,
                                     .role = buttons.isEmpty() ? RequestButtonRole::primary : RequestButtonRole::option};
        return loopRequest(loop, {.kind = RequestKind::question,
                                  .question = question,
                                  .buttons = buttons,
                                  .askedAt = askedAt,
                                  .things = things,
                                  .typed = RequestTyped{RequestContract::word(QStringLiteral("orTellIt")),
                                                        RequestContract::word(QStringLiteral("sendAnswer")), std::nullopt}});
    }

    Loop::Time finished = loop.runFinishedAt();
    // A run without a finish time is dated by its last update.
    if (!finished) finished = loop.runUpdatedAt();
    const std::optional<QDateTime> retryAt = date(json::member(run, "retry_at"));
    // A failed run with a retry still ahead is not reported as failed, because it will be tried
    // again. Once that time has come, the failure is shown.
    const bool retryAhead = retryAt && *retryAt > now;
    const QString status = loop.runStatus().value_or(QString());
    const bool failed = status == QLatin1String("failed") || status == QLatin1String("abandoned");

    // Reached by runs that have not failed or will retry. They have one thing left to ask for, an
    // open editor window; without that there is no request.
    if (!failed || retryAhead) {
        if (!loop.runWaitsForEditorWindow()) return std::nullopt;
        QString editor = s(run, "editor_agent_id").toLower();
        // A missing or unknown editor is treated as "video", so the question and the label have a
        // known name to work with.
        if (editor != QLatin1String("board") && editor != QLatin1String("image") && editor != QLatin1String("music"))
            editor = QStringLiteral("video");
        RequestButton open{.id = QStringLiteral("open-work"),
                           .label = RequestContract::word(QStringLiteral("openTheEditor"),
                                                          Json{{"editor", toStd(RequestContract::editorNoun(editor))}}),
                           .role = RequestButtonRole::primary};
        if (const QString url = loop.runEditorUrl(); !url.isEmpty()) open.url = url;
        return loopRequest(loop, {.kind = RequestKind::problem,
                                  .question = RequestContract::question(QStringLiteral("editorWindow"), editor),
                                  .buttons = {open},
                                  .askedAt = loopRequestOptTime(loop.runUpdatedAt())});
    }

    const QString needs = loop.runNeeds();
    const QString err = loop.runError();
    QString question;
    QList<RequestThing> things;
    // When the run's text is the error followed by an ask, the error alone becomes the title and
    // is not repeated below. With the error "Upload failed" and the text "Upload failed. Try
    // again?", the title is "Upload failed" and the buttons do the asking.
    if (!err.isEmpty() && needs.endsWith(QLatin1Char('?')) && needs.startsWith(err)) {
        question = err;
    } else {
        // Otherwise the run's own question is used, or the general one for a failure, and the
        // error is shown as text under it.
        question = needs.endsWith(QLatin1Char('?')) ? needs
                                                     : RequestContract::question(QStringLiteral("problem"), QStringLiteral("failed"), titleValue);
        if (!err.isEmpty()) things << RequestText{err, false};
    }
    const RequestContract::CardWords words = card(QStringLiteral("problem"));
    return loopRequest(loop, {.kind = RequestKind::problem,
                              .question = question,
                              .buttons = Requests::yesNo(words.no, words.yes, QStringLiteral("stop"), QStringLiteral("retry")),
                              .askedAt = loopRequestOptTime(finished),
                              .things = things});
}

// Builds an approval from one gate of a loop. Unlike runQuestion, it adds no standard pair: a gate
// that gives no answer values has no buttons.
RequestModel RequestFrom::runGate(const Loop &loop, const Json &gate, const QDateTime &now) {
    const QString needs = json::text(json::present(gate, "needs")).trimmed();
    QStringList options;
    if (const Json *list = json::array(json::member(gate, "asked_options")))
        for (const Json &element : *list)
            if (const QString t = element.is_null() ? QString() : json::text(&element).trimmed(); !t.isEmpty()) options << t;

    const QStringList labels = buttonWords(options, s(gate, "approval_kind"), needs);
    QList<RequestButton> buttons;
    for (int i = 0; i < labels.size(); ++i)
        if (const std::optional<QString> value = Loop::gateValueAt(gate, i))
            buttons << RequestButton{.id = *value, .label = labels[i], .role = loopRoleOf(*value, RequestButtonRole::option)};

    RequestModel r;
    // The question id is joined on so that two gates of one loop get different ids, as in
    // "loop7:q1" and "loop7:q2". The source id stays the loop's own.
    r.id = loop.id + QLatin1Char(':') + json::text(json::present(gate, "question_id"));
    r.sourceId = loop.id;
    r.needsEventId = s(gate, "needs_event_id");
    r.questionId = s(gate, "question_id");
    r.kind = RequestKind::approval;
    r.source = RequestSource::run;
    r.title = contractTitle(needs.isEmpty() ? RequestContract::question(QStringLiteral("device"), QStringLiteral("fallback")) : needs);
    r.askedAt = loopRequestOptTime(Loop::askedAtOf(gate));
    // The lapse is judged from this gate at the given time, not from the loop's run.
    r.state = Loop::gateLapsedAt(gate, platform::Timestamp::fromDateTime(now)) ? RequestState::lapsed : RequestState::waiting;
    // Here the other options stand between yes and no, whereas runQuestion puts its quiet ones
    // last.
    r.buttons = loopButtonsByRole(buttons, {RequestButtonRole::primary, RequestButtonRole::option, RequestButtonRole::decline});
    r.footnote = QString();
    return Requests::fitTitle(r);
}

} // namespace qh
