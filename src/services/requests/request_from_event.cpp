/*
 * Turns an action-required item into the request model a card is drawn from. The kind is settled
 * first, by gate marks and then by widget type, and it steers the later steps: which question
 * becomes the title, which content blocks are added, and whether the controls come from the
 * approval path or the answer path. Card kinds and card words let a plain yes or no label be
 * replaced by the card's own word. The state is worked out near the end from the delivery error
 * and the item's status, and the title is fitted last, on the filled model.
 */
#include "services/requests/request_from.h"
#include <QStringList>
#include <algorithm>
#include "services/requests/approval_preview.h"
#include "services/requests/standing_permission_cards.h"
#include "services/requests/whats_app_send_words.h"
#include "platform/json_fields.h"

namespace qh {

namespace {

// Either mark is enough: the id prefix in any letter case, or an approval kind that is set, even
// to an empty string.
bool isGateItem(const ActionRequiredItem &item) {
    return item.reviewId.toLower().startsWith(QLatin1String("gate-")) || item.widgetConfig.approvalKind.has_value();
}

// The interaction type of an interaction approval; empty for other items.
QString interactionOf(const ActionRequiredItem &item) {
    // The widget type or the id prefix alone makes the item an interaction, so the empty result
    // needs both to be absent.
    if (item.widgetType != ActionWidgetType::interactionApproval && !item.reviewId.toLower().startsWith(QLatin1String("intr-")))
        return {};
    const QString type = item.widgetConfig.interactionType.value_or(QString()).trimmed().toLower();
    // A blank type becomes "default" because callers read an empty result as "not an interaction";
    // returning the blank would send the item down the ordinary approval path.
    return type.isEmpty() ? QStringLiteral("default") : type;
}

// Does not trim, so a text of spaces would count as filled; eventQuestion passes texts it has
// already trimmed.
QString firstFilledText(std::initializer_list<QString> texts) {
    for (const QString &t : texts)
        if (!t.isEmpty()) return t;
    return {};
}

QString platformWord(const QString &platform) {
    // The lookup uses the trimmed lower-case name, while the fallback keeps the spelling that came
    // in, so an unlisted platform still appears under its own name.
    const QString label = RequestContract::platformLabel(platform.trimmed().toLower());
    return label.isEmpty() ? platform.trimmed() : label;
}

QString joinedAnd(const QStringList &words) {
    // value(0) gives an empty string for an empty list, where first() would not be allowed. Longer
    // lists read "A and B" or "A, B and C".
    if (words.size() <= 1) return words.value(0);
    return words.mid(0, words.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + words.back();
}

QString creditsText(double credits) {
    // A whole amount loses its decimals: 12.0 gives "About 12 credits.", while 2.5 gives "About
    // 2.50 credits."
    const bool whole = credits == static_cast<double>(static_cast<qint64>(credits));
    return QStringLiteral("About ") + (whole ? QString::number(static_cast<qint64>(credits)) : QString::number(credits, 'f', 2))
           + QStringLiteral(" credits.");
}

// The button word for a once/no option: the card's own word for a plain yes or no label.
QString said(const QString &value, const QString &label, const QString &cardKind) {
    const std::optional<RequestContract::CardWords> words =
        cardKind.isEmpty() ? std::nullopt : RequestContract::cardWords(cardKind);
    // Without card words there is nothing to swap in, and publish cards keep the labels they came
    // with.
    if (!words || cardKind == QLatin1String("publish")) return label;
    const QString l = label.toLower();
    static const QStringList yes{"publish", "approve", "yes", "ok", "allow", "confirm"};
    static const QStringList no{"not yet", "no", "reject", "decline", "deny", "cancel"};
    // The value and the label must both match. For "once", the label "Yes" becomes the card's
    // word, but "Yes, for today" is not in the list and stays as written, so a label that says
    // more is not lost.
    if (value == QLatin1String("once") && yes.contains(l)) return words->yes;
    if (value == QLatin1String("no") && no.contains(l)) return words->no;
    return label;
}

// Picks the buttons from one of three sources: the interaction card, the item's own options when
// they hold both a yes and a no, or a standard pair. The ids are the values sent as the answer, so
// they must stay as they are when labels change.
QList<RequestButton> approvalButtons(const ActionRequiredItem &item, const QString &interaction) {
    if (!interaction.isEmpty()) {
        const RequestContract::CardWords w = RequestFrom::card(RequestContract::interactionCardKey(interaction));
        // Interactions answer with "reject" and "approve", not with the "no" and "once" used by
        // the other approvals below.
        return Requests::yesNo(w.no, w.yes, QStringLiteral("reject"), QStringLiteral("approve"));
    }
    QList<ActionWidgetOption> usable;
    bool hasOnce = false, hasNo = false;
    for (const ActionWidgetOption &o : item.widgetConfig.options) {
        if (o.label.trimmed().isEmpty()) continue;
        // Values are compared exactly, case included; an option with another value is left out of
        // the approval.
        if (o.value != QLatin1String("once") && o.value != QLatin1String("run") && o.value != QLatin1String("no")) continue;
        usable << o;
        hasOnce = hasOnce || o.value == QLatin1String("once");
        hasNo = hasNo || o.value == QLatin1String("no");
    }
    // One-sided options are not shown at all. With "once" and "run" but no "no", the person could
    // not refuse, so the code goes on to the standard pair.
    if (hasOnce && hasNo) {
        const QString cardKind = RequestFrom::cardKindOf(item.widgetConfig.approvalKind.value_or(QString()), item.title);
        QList<RequestButton> buttons;
        for (const ActionWidgetOption &o : usable) {
            // "run" is the one remaining value after the filter, and it becomes the quiet button.
            const RequestButtonRole role = o.value == QLatin1String("once") ? RequestButtonRole::primary
                                           : o.value == QLatin1String("no") ? RequestButtonRole::decline
                                                                            : RequestButtonRole::quiet;
            buttons << RequestButton{o.value, said(o.value, o.label.trimmed(), cardKind), role};
        }
        // Puts yes first, no second and quiet ones last. The sort is stable, so buttons with the
        // same role keep the item's order: no, run, once becomes once, no, run.
        std::stable_sort(buttons.begin(), buttons.end(), [](const RequestButton &a, const RequestButton &b) {
            const auto rank = [](RequestButtonRole r) { return r == RequestButtonRole::primary ? 0 : r == RequestButtonRole::decline ? 1 : 2; };
            return rank(a.role) < rank(b.role);
        });
        return buttons;
    }
    // A message send gets the "send" card's words; the ids stay "no" and "once", the same values
    // that the item's own options use.
    const RequestContract::CardWords w =
        RequestFrom::card(WhatsAppSendWords::isSend(item) ? QStringLiteral("send") : QStringLiteral("generic"));
    return Requests::yesNo(w.no, w.yes, QStringLiteral("no"), QStringLiteral("once"));
}

// Fills in the controls for questions and reviews, as buttons or as a typed answer. It expects
// r.buttons to be empty on entry, since the default branch uses that to find the first option and
// to notice that there were none.
void answerControls(RequestModel &r, const ActionRequiredItem &item, const RequestFrom::EventOptions &o) {
    const ActionWidgetConfig &c = item.widgetConfig;
    switch (item.widgetType) {
    case ActionWidgetType::info:
        r.buttons << RequestButton{QStringLiteral("dismissed"), RequestContract::word(QStringLiteral("dismiss")), RequestButtonRole::primary};
        return;
    case ActionWidgetType::textInput: {
        // A missing or blank placeholder gives the stock hint; a filled one is used untrimmed.
        const QString hint = c.placeholder && !c.placeholder->trimmed().isEmpty() ? *c.placeholder : QStringLiteral("Your answer");
        r.typed = RequestTyped{hint, RequestContract::word(QStringLiteral("sendAnswer")), static_cast<int>(c.maxLength)};
        return;
    }
    case ActionWidgetType::rating: {
        // Keeps the scale between 1 and 10 buttons: a maximum of 0 still gives one button, and 25
        // gives ten. The chosen number travels in the id, as in "rating:4".
        const qint64 max = std::clamp<qint64>(c.maxRating, 1, 10);
        for (qint64 n = 1; n <= max; ++n)
            r.buttons << RequestButton{QStringLiteral("rating:%1").arg(n), QString::number(n), RequestButtonRole::option};
        return;
    }
    case ActionWidgetType::mcq:
        // With several choices allowed, the options do not become buttons. One send button stands
        // for the whole selection, and it stays disabled while the caller's selected list is
        // empty.
        if (c.allowMultiple) {
            RequestButton send{QStringLiteral("selected"), RequestContract::word(QStringLiteral("sendAnswer")), RequestButtonRole::primary};
            send.disabled = o.selected.isEmpty();
            r.buttons << send;
            return;
        }
        // A single-choice list is answered by one tap, so it shares the plain option buttons
        // below.
        [[fallthrough]];
    default:
        for (const ActionWidgetOption &opt : c.options) {
            // An option needs both a label to show and a value to send; one without either is
            // skipped.
            if (opt.label.trimmed().isEmpty() || opt.value.trimmed().isEmpty()) continue;
            // The emptiness test runs before the new button is added, so the first option that was
            // kept, not the first in the list, becomes primary.
            r.buttons << RequestButton{opt.value, opt.label.trimmed(),
                                       r.buttons.isEmpty() ? RequestButtonRole::primary : RequestButtonRole::option};
        }
        // Leaves a way to answer when no option was usable, by offering a text box instead.
        if (r.buttons.isEmpty())
            r.typed = RequestTyped{RequestContract::word(QStringLiteral("orTellIt")), RequestContract::word(QStringLiteral("sendAnswer"))};
    }
}

} // namespace

// The gate test comes first and outranks the widget type, so a gate item drawn with plain buttons
// is still an approval. An "intr-" id is looked at only in the default branch: with a rating
// widget, such an item is a question.
RequestKind RequestFrom::eventKind(const ActionRequiredItem &item) {
    if (isGateItem(item)) return RequestKind::approval;
    switch (item.widgetType) {
    case ActionWidgetType::buttons:
    case ActionWidgetType::mcq:
    case ActionWidgetType::textInput:
    case ActionWidgetType::rating:
    case ActionWidgetType::info: return RequestKind::question;
    case ActionWidgetType::interactionApproval: return RequestKind::approval;
    default:
        return item.reviewId.toLower().startsWith(QLatin1String("intr-")) ? RequestKind::approval : RequestKind::review;
    }
}

// Names the card whose words fit an approval, or gives an empty string when no card does. The
// question text can decide by itself: "Pause the ad campaign?" gives "ads_change" and "Create an
// ad campaign?" gives "ads_create", whatever the approval kind says.
QString RequestFrom::cardKindOf(const QString &approvalKind, const QString &question) {
    const QString k = approvalKind.trimmed().toLower();
    const QString q = question.toLower();
    if (k.startsWith(QLatin1String("ads")) || q.contains(QLatin1String("ad account")) || q.contains(QLatin1String("ad campaign"))) {
        const bool create = q.contains(QLatin1String("create")) || q.contains(QLatin1String("new ad")) || k == QLatin1String("ads_create");
        return create ? QStringLiteral("ads_create") : QStringLiteral("ads_change");
    }
    // A kind without card words comes back empty, which callers take to mean that the labels stay
    // as they are.
    return RequestContract::cardWords(k) ? k : QString();
}

// Trims, shortens and capitalises a title. Only the first character is raised, so names later in
// the text keep their case.
QString RequestFrom::contractTitle(const QString &text) {
    QString t = text.trimmed();
    const int limit = RequestContract::limit(QStringLiteral("titleMaxChars"), 280);
    if (limit > 0 && t.size() > limit) {
        // Leaves one place for the ellipsis. At a limit of 280, a 300-character text is cut to 279
        // and ends at 280 or less, because spaces before the ellipsis are dropped. A limit of zero
        // or below turns the cut off.
        t = t.left(limit - 1);
        while (!t.isEmpty() && t.back().isSpace()) t.chop(1);
        t += QChar(0x2026);
    }
    return t.isEmpty() ? t : t.left(1).toUpper() + t.mid(1);
}

// Chooses the wording of the title by kind, with a contract question as the last resort where the
// item has no text of its own. Reviews do not use the item's title at all; their wording follows
// the widget type and the id prefix.
QString RequestFrom::eventQuestion(const ActionRequiredItem &item, RequestKind kind, const std::optional<Json> &draft) {
    // "Action Required" counts as no title, so that the body or description can supply a real
    // question.
    const QString t = item.title == QLatin1String("Action Required") ? QString() : item.title.trimmed();
    const QString interaction = interactionOf(item);
    if (kind == RequestKind::approval) {
        if (!interaction.isEmpty()) {
            const QString q = RequestContract::question(QStringLiteral("interaction"), interaction);
            // An interaction type that the contract has no question for falls back to the
            // "default" question.
            return q.isEmpty() ? RequestContract::question(QStringLiteral("interaction"), QStringLiteral("default")) : q;
        }
        // Approvals prefer the body to the description; questions, further down, take them the
        // other way round.
        const QString text = firstFilledText({t, item.body.trimmed(), item.description.trimmed()});
        return text.isEmpty() ? RequestContract::question(QStringLiteral("device"), QStringLiteral("fallback")) : text;
    }
    if (kind == RequestKind::question) {
        const QString text = firstFilledText({t, item.description.trimmed(), item.body.trimmed()});
        return text.isEmpty() ? RequestContract::question(QStringLiteral("question"), QStringLiteral("fallback")) : text;
    }
    const QString r = item.reviewId.toLower();
    if (item.widgetType == ActionWidgetType::contentSuggestion || r.startsWith(QLatin1String("idea-"))) {
        const bool storyboard = item.widgetConfig.stage.value_or(QString()).trimmed().toLower() == QLatin1String("storyboarding");
        return RequestContract::question(QStringLiteral("review"), storyboard ? QStringLiteral("storyboard") : QStringLiteral("idea"));
    }
    if (r.startsWith(QLatin1String("draft-"))) {
        QStringList platforms;
        const Json *listed = draft ? json::member(*draft, "platforms") : nullptr;
        // The draft's platforms win over the item's, but an empty or malformed list does not: the
        // item's selected platforms are used then.
        if (listed && listed->is_array() && !listed->empty()) {
            for (const Json &p : *listed) platforms << json::text(&p);
        } else {
            platforms = item.selectedPlatforms;
        }
        QStringList labels;
        for (const QString &p : platforms) {
            if (p.trimmed().isEmpty()) continue;
            const QString label = platformWord(p);
            // Duplicates are removed after labelling, so two entries that lead to the same label
            // are named once.
            if (!labels.contains(label)) labels << label;
        }
        // The normal question has a slot for platform names, so a draft with none needs the
        // wording without it.
        if (labels.isEmpty()) return RequestContract::question(QStringLiteral("review"), QStringLiteral("postNoPlatform"));
        Json values = Json::object();
        values["platforms"] = toStd(joinedAnd(labels));
        return RequestContract::question(QStringLiteral("review"), QStringLiteral("post"), values);
    }
    if (r.startsWith(QLatin1String("story-")) || r.startsWith(QLatin1String("jou-")))
        return RequestContract::question(QStringLiteral("review"), QStringLiteral("journal"));
    return RequestContract::question(QStringLiteral("review"), QStringLiteral("work"));
}

// Builds the whole model for one item. The options carry what the caller knows beyond the item:
// edited words, selected choices, a draft, a label for the open button and a delivery error.
RequestModel RequestFrom::event(const ActionRequiredItem &item, const EventOptions &o) {
    const ActionWidgetConfig &c = item.widgetConfig;
    const RequestKind kind = eventKind(item);
    const QString interaction = interactionOf(item);
    const bool whatsApp = kind == RequestKind::approval && WhatsAppSendWords::isSend(item);
    RequestModel r;
    r.kind = kind;
    r.title = contractTitle(eventQuestion(item, kind, o.draft));

    const QString title = item.title.trimmed();
    // The description comes first and the body stands in for it; the comparisons below keep the
    // same text from being shown twice.
    const QString descOrBody = item.description.trimmed().isEmpty() ? item.body.trimmed() : item.description.trimmed();
    if (whatsApp) {
        QStringList help;
        if (const QString a = WhatsAppSendWords::attachment(item); !a.isEmpty()) help << a;
        help << QStringLiteral("Edit the message if you like. It goes only when you tap Send.");
        // Words passed by the caller replace the stored message, even when they are empty, so that
        // an edit which cleared the field is kept.
        r.things << RequestWords{.words = o.words ? *o.words : WhatsAppSendWords::text(item),
                                 .label = QStringLiteral("Message"),
                                 .heading = WhatsAppSendWords::heading(item),
                                 .help = help.join(QStringLiteral(" \u00B7 ")),
                                 .maxLength = 1500,
                                 .minLines = 3};
    } else if (kind == RequestKind::approval && !interaction.isEmpty()) {
        if (!descOrBody.isEmpty()) r.things << RequestText{descOrBody};
        const QString preview = c.postContentPreview.value_or(QString()).trimmed();
        if (!preview.isEmpty()) r.things << RequestNote{preview};
    } else if (!descOrBody.isEmpty() && descOrBody != title) {
        r.things << RequestText{descOrBody};
    }
    if (kind == RequestKind::approval) {
        // A media type that is set wins over the content type, even when it is empty.
        const auto preview = ApprovalPreview::ofEvent(c.draftText.value_or(QString()), c.mediaType ? *c.mediaType : c.contentType.value_or(QString()),
                                                      c.mediaUrl.value_or(QString()), c.thumbnailUrl.value_or(QString()),
                                                      c.tool.value_or(QString()).trimmed());
        if (preview) r.things << preview->things(QString());
    }
    const QString body = item.body.trimmed();
    // The body gets its own block only if it says something new. With a blank description,
    // descOrBody already equals the body and nothing is added; for a message send, the editable
    // words take its place.
    if (!body.isEmpty() && body != title && body != descOrBody && !whatsApp) r.things << RequestText{body};
    if (c.estimatedCredits) r.things << RequestCost{creditsText(*c.estimatedCredits)};

    // The controls must be filled before the open-work button is added, or that button would count
    // as the first option in answerControls.
    if (kind == RequestKind::approval) r.buttons = approvalButtons(item, interaction);
    else answerControls(r, item, o);
    const QString editor = c.editorUrl.value_or(QString()).trimmed();
    if (!editor.isEmpty()) {
        RequestButton open{QStringLiteral("open-work"), o.openLabel ? *o.openLabel : RequestContract::word(QStringLiteral("openTheBoard")),
                           RequestButtonRole::quiet};
        open.url = editor;
        r.buttons << open;
    }

    // A delivery error outranks the item's status, so an item still marked "pending" shows as
    // undelivered. Any status other than "pending" or "generating" means it was dealt with
    // elsewhere.
    if (!o.error.isEmpty()) {
        r.state = RequestState::undelivered;
        r.error = o.error;
    } else if (item.status == QLatin1String("pending") || item.status == QLatin1String("generating")) {
        r.state = RequestState::waiting;
    } else {
        r.state = RequestState::elsewhere;
        r.error = item.lastError;
    }
    r.id = item.eventId;
    r.sourceId = item.eventId;
    r.needsEventId = item.eventId;
    r.asker = item.avatarName.trimmed();
    r.askedAt = item.createdAt;
    // The footnote is set to an empty string for these cards; other events leave the field at its
    // default.
    if (StandingPermissionCards::isCard(item)) r.footnote = QString();
    r.source = RequestSource::event;
    r.conversationId = c.conversationId.value_or(QString()).trimmed();
    return Requests::fitTitle(r);
}

} // namespace qh
