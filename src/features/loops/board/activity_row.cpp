/*
 * Turns a board card and its run view into the words on its row: title, status line, meta items
 * and credit amounts. Nothing is kept between calls; the text comes from the arguments and the
 * contract tables. For a "yours" view, title() gets its text from question(), and status() takes
 * the row's title back as shownTitle so it can add the card's own title when the question leaves
 * it out. question() tries the approval wording of a virtual card first, then chooses by request
 * kind.
 */
#include "features/loops/board/activity_row.h"

#include <cmath>
#include "features/loops/board/run_status_view.h"
#include "services/loops/model/card_presentation.h"
#include "services/loops/model/card_time.h"
#include "services/loops/model/loop.h"
#include "platform/json_fields.h"
#include "platform/json.h"
#include "services/agent/runs/contract_tables.h"

namespace qh {

QString ActivityRow::creditsLabel(double credits) {
    QString n;
    if (credits >= 10) {
        n = QString::number(std::llround(credits));
    } else if (credits >= 1) {
        n = QString::number(credits, 'f', 1);
        if (n.endsWith(QLatin1String(".0"))) n.chop(2);
    } else {
        n = QString::number(credits, 'f', 2);
    }
    QString label = Contract::word(QStringLiteral("credits"), Json{{"n", toStd(n)}});
    if (n == QLatin1String("1")) {
        const qsizetype at = label.indexOf(QLatin1String("credits"));
        if (at >= 0) label.replace(at, 7, QStringLiteral("credit"));
    }
    return label;
}

QString ActivityRow::word(const RunStatusView &view) {
    if (view.key == QLatin1String("working")) return Contract::status(QStringLiteral("working")).label;
    return view.text;
}

namespace {

// A trailing question mark means the text can be shown as the question itself; otherwise the
// callers use contract wording.
bool asks(const QString &text) { return !text.isEmpty() && text.back() == QLatin1Char('?'); }

QString q(const char *group, const QString &key) { return ActivityContract::question(QString::fromLatin1(group), key); }
QString q(const char *group, const char *key) { return q(group, QString::fromLatin1(key)); }

QString withTitle(const QString &text, const QString &title) { return ActivityContract::fill(text, Json{{"title", toStd(title)}}); }

// An "ar_" card's question by its approval kind; none when the kind has no rule of its own.
std::optional<QString> approvalQuestion(const Loop &card, const QString &needs) {
    // A card without an approval kind gets an empty string here, matches no branch and ends at
    // nullopt, which sends question() on to its switch by request kind.
    const QString kind = card.approvalKind().value_or(QString());
    const Json &run = card.runMap();
    if (kind == QLatin1String("gate") || kind == QLatin1String("question")) {
        const QString text = card.text.trimmed();
        return text.isEmpty() ? q("question", "fallback") : text;
    }
    if (kind == QLatin1String("intr")) return asks(needs) ? needs : q("interaction", "default");
    if (kind == QLatin1String("story")) return q("review", "journal");
    if (kind == QLatin1String("idea"))
        return json::text(run, "idea_stage") == QLatin1String("storyboarding") ? q("review", "storyboard") : q("review", "idea");
    if (kind == QLatin1String("draft")) {
        QStringList labels;
        if (const Json *list = json::array(json::member(run, "post_platforms")))
            for (const Json &entry : *list) {
                // Blank entries are skipped, and an id with no label is shown as it was written,
                // trimmed but not lowercased.
                const QString id = json::text(&entry).trimmed();
                if (id.isEmpty()) continue;
                const QString label = Contract::platformLabel(id.toLower());
                labels << (label.isEmpty() ? id : label);
            }
        if (labels.isEmpty()) return q("review", "postNoPlatform");
        return ActivityContract::fill(q("review", "post"), Json{{"platforms", toStd(ActivityRow::_joinAnd(labels))}});
    }
    return std::nullopt;
}

} // namespace

QString ActivityRow::title(const Loop &card, const std::optional<RunStatusView> &view) {
    const QString shown = CardPresentation::title(card);
    // Only a "yours" view turns the title into a question; a view without a kind is treated as
    // RequestKind::question.
    if (!view || view->key != QLatin1String("yours")) return shown;
    return ActivityContract::requestTitle(question(card, view->kind.value_or(RequestKind::question), shown));
}

QString ActivityRow::status(const Loop &card, const RunStatusView &view, const QString &shownTitle) {
    const QString key = view.key;
    if (key == QLatin1String("yours")) {
        const QString title = CardPresentation::title(card);
        // The card's title is added only where the row no longer shows it: with the title "Trip",
        // a shownTitle of "Post Trip now?" leaves view.text alone, while "Ready to post?" appends
        // "Trip" after the dot.
        if (!card.isVirtual() && !title.isEmpty() && !shownTitle.contains(title)) return view.text + QStringLiteral(" · ") + title;
        return view.text;
    }
    if (key == QLatin1String("working")) {
        const QString label = ActivityContract::status(QStringLiteral("working"));
        // The view's detail wins; the editor's name is looked up only when there is none.
        if (!view.detail.isEmpty()) return label + QStringLiteral(" · ") + view.detail;
        if (RunStatusView::editorAtWork(card))
            if (const QString editor = RunStatusView::waitingEditor(card); !editor.isEmpty())
                return label + QStringLiteral(" · ") + editor + QStringLiteral(" on it");
        return label;
    }
    // With a lost_device object in the run map, the run's detail in plain form replaces the view's
    // text, unless that detail comes out empty.
    if ((key == QLatin1String("needs_computer") || key == QLatin1String("starting")) &&
        json::object(json::member(card.runMap(), "lost_device"))) {
        const QString plain = RunStatusView::plainDetail(card.runDetail());
        return plain.isEmpty() ? view.text : plain;
    }
    return view.text;
}

QStringList ActivityRow::meta(const Loop &card, const RunStatusView &view, const QString &computer, platform::Timestamp now) {
    const bool going = view.key == QLatin1String("working") || view.key == QLatin1String("starting");
    QStringList out;
    if (view.stepCount > 0) out << ActivityContract::say(QStringLiteral("stepOf"), Json{{"n", view.step}, {"m", view.stepCount}});
    if (going)
        if (const Loop::Time started = card.runAttemptStartedAt()) out << CardTime::waitedFor(*started, now);
    // The floor fits the two decimals of creditsLabel(): 0.004 would otherwise read "0.00
    // credits".
    if (const std::optional<double> credits = card.runCredits(); credits && *credits >= 0.01) out << creditsLabel(*credits);
    if (going && !computer.isEmpty())
        out << ActivityContract::say(QStringLiteral("onComputer"), Json{{"computer", toStd(computer)}});
    return out;
}

QString ActivityRow::question(const Loop &card, RequestKind kind, const QString &title) {
    const QString needs = card.runNeeds().trimmed();
    if (card.isVirtual())
        if (const std::optional<QString> asked = approvalQuestion(card, needs)) return *asked;
    switch (kind) {
    case RequestKind::approval:
        if (asks(needs)) return needs;
        if (title.isEmpty()) return q("device", "fallback");
        return withTitle(q("approval", "job"), title);
    case RequestKind::question:
        return needs.isEmpty() ? q("question", "fallback") : needs;
    case RequestKind::review: {
        if (asks(needs)) return needs;
        const Json *payload = json::object(json::member(card.runMap(), "review_payload"));
        const QString flow = payload ? json::text(*payload, "flow") : QString();
        // A flow whose wording comes back empty falls through to the general "work" question.
        if (!flow.isEmpty())
            if (const QString asked = q("review", flow); !asked.isEmpty()) return asked;
        return q("review", "work");
    }
    // The order matters: a run that waits for an editor window or was interrupted gets its own
    // wording even when needs holds a question.
    case RequestKind::problem:
        if (card.runWaitsForEditorWindow()) return q("editorWindow", card.runEditorKey());
        if (card.runWasInterrupted()) return withTitle(q("problem", "interrupted"), title);
        if (asks(needs)) return needs;
        return withTitle(q("problem", "failed"), title);
    }
    // Reached only when kind holds none of the values handled above.
    return {};
}

QString ActivityRow::_joinAnd(const QStringList &parts) {
    if (parts.isEmpty()) return {};
    if (parts.size() == 1) return parts.first();
    return parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + parts.last();
}

} // namespace qh
