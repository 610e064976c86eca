/*
 * Works out what a tile says about a card at a given moment: its title, state, marks, detail parts
 * and time. The card and its run view are sorted into one state, tried in a fixed order, and that
 * state decides which parts are filled. The moment is always passed in, so the same input gives
 * the same tile, and nextChange() tells when a new one may be due. The context lines feed the
 * planned tile, while the live row and the tags build their texts on their own.
 */
#include "features/loops/today/activity/activity_tile.h"

#include <QDateTime>
#include <QRegularExpression>
#include "features/loops/board/activity_row.h"
#include "features/loops/board/assignee_directory.h"
#include "features/loops/board/run_status_view.h"
#include "services/loops/model/card_context.h"
#include "services/loops/model/card_presentation.h"
#include "services/loops/model/card_time.h"
#include "services/loops/model/loop.h"
#include "platform/json_fields.h"
#include "platform/time/local_time.h"
#include "services/agent/loop/step_words.h"
#include "services/agent/runs/agent_runs_watcher.h"
#include "services/agent/runs/contract_tables.h"

namespace qh {

namespace {

// Joins the parts and is also what withoutLead() looks for when it takes a label off, so the two
// uses must stay the same.
const QString kSep = QStringLiteral(" · ");

QDate localDate(platform::Timestamp t) { return platform::localTime(t).date(); }

// The text after a leading label: "Working · 3 min" less "Working" is "3 min"; a label that is
// only the start of a longer word stays.
QString withoutLead(const QString &text, const QString &label) {
    if (label.isEmpty() || !text.startsWith(label)) return text;
    const QString rest = text.mid(label.size());
    // A text that is the label and nothing more leaves an empty string, which callers take as
    // having no further words to show.
    if (rest.isEmpty()) return {};
    if (rest.startsWith(kSep)) return rest.mid(kSep.size());
    return text;
}

QString contextText(const Json &context, std::string_view key) {
    const Json *v = json::member(context, key);
    // A missing key and a null both give an empty text, so callers need only one check. Values
    // that are not strings, such as a season stored as a number, are turned into text.
    if (!v || v->is_null()) return {};
    return v->is_string() ? json::string(v).trimmed() : json::scalarText(v);
}

} // namespace

TileTimeBlock ActivityTile::blockNamed(const QString &name) {
    if (name == QLatin1String("timeOnly")) return TileTimeBlock::timeOnly;
    if (name == QLatin1String("dayFirst")) return TileTimeBlock::dayFirst;
    // Any name not known here falls back to the full block.
    return TileTimeBlock::full;
}

QString ActivityTile::repeatLabel(const QString &freq) {
    if (freq == QLatin1String("daily")) return QStringLiteral("Every day");
    if (freq == QLatin1String("weekdays")) return QStringLiteral("Weekdays");
    if (freq == QLatin1String("weekly")) return QStringLiteral("Every week");
    if (freq == QLatin1String("monthly")) return QStringLiteral("Every month");
    // An unknown frequency gives no label, and of() then lays the card out as one that does not
    // repeat.
    return {};
}

std::optional<TileTime> ActivityTile::timeBlock(const Loop &card, platform::Timestamp now, TileTimeBlock block) {
    if (!card.dueAt) return std::nullopt;
    const std::optional<bool> late = CardTime::dueLate(card, now);
    if (!late) return std::nullopt;
    const platform::Timestamp due = *card.dueAt;
    // Counts calendar days in local time, not spans of 24 hours: at 23:00, a card due at 01:00 is
    // one day away and reads "Tomorrow".
    const qint64 days = localDate(now).daysTo(localDate(due));
    QString day;
    // "Overdue" needs an earlier day. A card that was due at 9:00 and is looked at by noon still
    // reads "Today", with only the late flag telling that its time has passed.
    if (*late && days < 0) day = QStringLiteral("Overdue");
    else if (days == 0) day = QStringLiteral("Today");
    else if (days == 1) day = QStringLiteral("Tomorrow");
    else day = CardTime::shortDate(due, now);
    const QString clock = card.hasTime ? CardTime::clock(due) : QString();

    TileTime t;
    t.late = *late;
    const bool today = day == QLatin1String("Today");
    // For a timed card due today, full gives the clock with "Today", timeOnly the clock alone, and
    // dayFirst "Today" followed by the clock. An untimed card due today has no words under
    // timeOnly, yet a block is still returned.
    switch (block) {
    case TileTimeBlock::full:
        if (clock.isEmpty()) t.main = day;
        else t = {clock, day, *late};
        break;
    case TileTimeBlock::timeOnly:
        if (clock.isEmpty()) t.main = today ? QString() : day;
        else t = {clock, today ? QString() : day, *late};
        break;
    case TileTimeBlock::dayFirst:
        t.main = day;
        t.sub = clock;
        break;
    }
    return t;
}

// Shortens the parts until the joined line fits: blank parts go first, then the step text, then
// parts from the end. The last part left is returned even when it does not fit, so the caller must
// be ready to cut it.
QStringList ActivityTile::fitting(const QStringList &parts, const QString &stepText,
                                  const std::function<bool(const QString &)> &fits) {
    QStringList kept;
    for (const QString &p : parts)
        if (!p.trimmed().isEmpty()) kept << p;
    if (kept.isEmpty() || fits(kept.join(kSep))) return kept;
    if (!stepText.isEmpty() && kept.contains(stepText)) {
        QStringList without;
        for (const QString &p : kept)
            if (p != stepText) without << p;
        // The step text was the only part: it stays, cut by its ellipsis.
        if (!without.isEmpty()) kept = without;
    }
    while (kept.size() > 1 && !fits(kept.join(kSep))) kept.removeLast();
    return kept;
}

// Gathers the moments at which the tile's words could change, from the run's status, the waiting
// time and the due time, and returns the soonest. No value means that time alone will not change
// the tile.
std::optional<platform::Timestamp> ActivityTile::nextChange(const Loop &card, platform::Timestamp now) {
    ClockChange change(now);
    RunStatusView::addChanges(card, change);
    if (card.runNeedsDecision()) change.countFrom(card.runWaitingSince());
    // A timed card turns late just after its due moment; a run's due time gives way to its
    // status at it.
    if (card.dueAt) {
        change.at(card.dueAt->micros());
        change.at(card.dueAt->micros() + 1);
    }
    return change.soonest();
}

std::optional<RunStatusView> ActivityTile::runViewOf(const Loop &card, platform::Timestamp now,
                                                     const QList<RunDevice> &online) {
    // An archived card gets no view even if it had a run, so its tile carries no run status.
    if (!card.run || CardPresentation::isArchived(card)) return std::nullopt;
    return RunStatusView::of(card, now, online);
}

TilePresentation ActivityTile::of(const Loop &card, platform::Timestamp now, TileTimeBlock block,
                                  const QList<RunDevice> &online) {
    return of(card, now, block, online, runViewOf(card, now, online));
}

TilePresentation ActivityTile::of(const Loop &card, platform::Timestamp now, TileTimeBlock block,
                                  const QList<RunDevice> &online, const std::optional<RunStatusView> &runView) {
    // A repeating card comes round again: a finished run was its last round, and the tile
    // shows the next one (its repeat and its time), not that run's end.
    const bool nextRound = card.repeats() && !card.isDone() && runView && runView->key == QLatin1String("done");
    // Without the view, the finished test below sees an empty key and the old "done" cannot make
    // the tile finished. The card's own run checks still apply.
    const std::optional<RunStatusView> view = nextRound ? std::nullopt : runView;
    TilePresentation p;
    const bool archived = CardPresentation::isArchived(card);
    p.title = ActivityRow::title(card, view);
    // The title must be set first, because the status is worked out with it.
    if (view) p.status = ActivityRow::status(card, *view, p.title);
    const QString &status = p.status;

    QString computer;
    const QString executor = card.runExecutorDevice();
    // The name is found only when the run's device is among those online; otherwise it stays
    // empty.
    for (const RunDevice &d : online)
        if (!executor.isEmpty() && d.id == executor) {
            computer = d.name;
            break;
        }
    QStringList runParts;
    if (view) {
        if (view->key == QLatin1String("yours") && card.runNeedsDecision())
            if (const Loop::Time since = card.runWaitingSince())
                runParts << QStringLiteral("Waiting ") + CardTime::waitedFor(*since, now);
        const QStringList meta = ActivityRow::meta(card, *view, computer, now);
        // The meta line opens with "step n of m" whenever the run has steps.
        if (view->stepCount > 0 && !meta.isEmpty()) p.stepText = meta.front();
        runParts << meta;
    }
    const QString viewKey = view ? view->key : QString();

    // Each flag rules out the ones before it, so at most one holds: finished, then paused, then
    // needing a computer, then working. An archived card has none of them, and a card with none is
    // shown as planned. Changing the order changes which state wins when several apply.
    const bool finished = !archived && (card.isDone() || card.runStoppedByPerson() || card.runMcpQuietAt(now) ||
                                        viewKey == QLatin1String("done") || viewKey == QLatin1String("stopped") ||
                                        viewKey == QLatin1String("declined"));
    const bool paused = !archived && !finished && card.runPausedAt(now);
    const bool needsComputer = !archived && !finished && !paused && viewKey == QLatin1String("needs_computer");
    const bool working = !archived && !finished && !paused && !needsComputer && card.runWorkingAt(now);

    if (working) {
        p.state = QStringLiteral("working");
        p.mark = viewKey == QLatin1String("retrying") ? QStringLiteral("dotRetry") : QStringLiteral("dot");
        const QString workingLabel = ActivityContract::status(QStringLiteral("working"));
        // The state already says that the card is working, so the word is taken off: "Working · 3
        // min" leaves "3 min", and "Working" alone adds nothing.
        if (const QString rest = withoutLead(status, workingLabel); !rest.isEmpty()) p.parts << rest;
        // Parts that mention credits are left out while the run is working; the planned tile keeps
        // them.
        for (const QString &part : runParts)
            if (!part.contains(QLatin1String("credit"))) p.parts << part;
        p.parts.removeAll(QString());
        // With nothing else to say the tile falls back to the status, then the view's text, then
        // the plain label, so the line is not left without a part.
        if (p.parts.isEmpty())
            p.parts << (!status.isEmpty() ? status : view && !view->text.isEmpty() ? view->text : workingLabel);
        // Watching the run live needs a computer whose screen this one may stream.
        p.trailing = QStringLiteral("chevron");
        return p;
    }
    if (finished) {
        p.state = QStringLiteral("finished");
        // Refused, nothing done: no check of work done.
        p.mark = viewKey == QLatin1String("declined") || card.runDeclined() ? QStringLiteral("declined") : QStringLiteral("check");
        QString text = withoutLead(status, ActivityContract::status(QStringLiteral("done")));
        // Once "Done" is taken off nothing may remain; a card that a person stopped and that is
        // not done then says so in words.
        if (text.isEmpty() && !card.isDone() && card.runStoppedByPerson()) text = QStringLiteral("Stopped");
        static const QRegularExpression clockTime(QStringLiteral("\\d:\\d\\d"));
        QStringList pieces{text};
        // A time is added only if the text has none yet. "5 min ago" and "12:05" both count as
        // one, the latter because the pattern matches its "2:05".
        if (!text.contains(QLatin1String(" ago")) && !text.contains(clockTime)) {
            // Takes the best moment known: when the card was closed, then when the run finished,
            // then its last update, then the card's creation. A moment from today is shown as a
            // clock time, an older one as a date.
            Loop::Time at = card.closedAt;
            if (!at) at = card.runFinishedAt();
            if (!at) at = card.runUpdatedAt();
            if (!at) at = card.createdAt;
            if (at) pieces << (CardTime::_sameDay(*at, now) ? CardTime::clock(*at) : CardTime::shortDate(*at, now));
        }
        pieces.removeAll(QString());
        // Joined into one part, so that shortening by whole parts cannot separate the words from
        // their time.
        if (!pieces.isEmpty()) p.parts << pieces.join(kSep);
        p.trailing = QStringLiteral("chevron");
        return p;
    }
    if (paused) {
        p.state = QStringLiteral("paused");
        const QString detail = view ? view->detail : QString();
        if (!detail.isEmpty()) p.parts << detail;
        else if (!status.isEmpty()) p.parts << status;
        p.trailing = QStringLiteral("pause");
        return p;
    }
    if (needsComputer) {
        p.state = QStringLiteral("needsComputer");
        // The view can be read without a check here: this state requires its key to be
        // "needs_computer", which only an existing view can give.
        p.parts << (!status.isEmpty() ? status : view->text);
        p.parts.removeAll(QString());
        p.trailing = QStringLiteral("computer");
        return p;
    }

    p.state = QStringLiteral("planned");
    QStringList base;
    if (!status.isEmpty()) base << status;
    base << runParts;
    base << ActivityContextInfo::metaParts(card);
    base.removeAll(QString());
    if (const QString repeat = card.repeats() ? repeatLabel(card.repeatFreq) : QString(); !repeat.isEmpty()) {
        p.mark = QStringLiteral("repeat");
        p.parts << repeat << base;
    } else {
        // "One time" fills the line only for a dated card that has no status, run or context
        // words.
        if (card.dueAt && base.isEmpty()) p.parts << QStringLiteral("One time");
        p.parts << base;
        if (archived) p.parts << QStringLiteral("Archived");
    }
    p.time = timeBlock(card, now, block);
    // Only the full block marks an undated card as "anytime"; the narrower ones leave the trailing
    // place empty.
    p.trailing = p.time ? QStringLiteral("time") : block == TileTimeBlock::full ? QStringLiteral("anytime") : QString();
    return p;
}

QString ActivityLiveRow::titleOf(const QString &title) {
    const QString t = title.trimmed();
    return t.isEmpty() ? QStringLiteral("A chat") : t;
}

QString ActivityLiveRow::statusLine(const AgentRunInfo &run) {
    QStringList where;
    if (!run.onOurServer())
        where << ActivityContract::say(QStringLiteral("onComputer"), Json{{"computer", toStd(run.whereLabel())}});
    const QString step = stepWords(run.title);
    QStringList parts;
    // A run being stopped is shown as stopping even if it waits for the person, and its step is
    // then left out. One that waits shows its step alone, or the general waiting words when it has
    // none. The computer's name comes last, and only for runs that are not on our server.
    if (!run.stopping() && run.phase == QLatin1String("waiting_for_user")) {
        parts << (step.isEmpty() ? Contract::inTurn() : step);
    } else {
        parts << ActivityContract::status(run.stopping() ? QStringLiteral("stopping") : QStringLiteral("working"));
        if (!run.stopping() && !step.isEmpty()) parts << step;
    }
    parts << where;
    parts.removeAll(QString());
    return parts.join(kSep);
}

QStringList ActivityContextInfo::metaParts(const Loop &card) {
    const Json context = card.displayContext();
    QStringList out;
    if (const QString plan = CardContext::planLine(context); !plan.isEmpty()) out << plan;
    const QString series = contextText(context, "series_title");
    const QString content = contextText(context, "content_title");
    // The series title wins over the content title. The latter is used only if it is no
    // placeholder and the card's text does not already contain it in any letter case, which avoids
    // saying it twice.
    if (!series.isEmpty()) out << series;
    else if (!content.isEmpty() && !CardContext::placeholderTitle(content) &&
             !card.text.contains(content, Qt::CaseInsensitive))
        out << content;
    if (const QString season = contextText(context, "season_number"); !season.isEmpty()) out << QStringLiteral("S") + season;
    if (const QString episode = contextText(context, "episode_number"); !episode.isEmpty())
        out << QStringLiteral("Ep ") + episode;
    return out;
}

} // namespace qh

namespace qh {

QStringList ActivityContextInfo::tagsOf(const Loop &card, const AssigneeDirectory *dir) {
    const Json context = card.displayContext();
    const QString sender = CardContext::_str(json::member(context, "sender_agent_id"));
    // The run's agent stands in only when no assignee is set. An assignee set to an empty text
    // counts as set, so the run's agent is not tried.
    QString assignee = card.assignee.value_or(card.runAgentId().value_or(QString())).trimmed();
    const auto nameOf = [dir](const QString &id) {
        const std::optional<Assignee> a = dir ? dir->find(id) : std::nullopt;
        // An id the directory does not know, or any id when there is no directory, gives an empty
        // name, and its tag is then left out.
        return a ? a->name : QString();
    };
    const bool avatarAssignee = dir && !assignee.isEmpty() && [&] {
        const std::optional<Assignee> a = dir->find(assignee);
        return a && a->kind == AssigneeKind::avatar;
    }();

    QStringList ids;
    QList<Assignee> named;
    if (const Json *list = json::member(context, "avatars"); list && list->is_array())
        for (const Json &e : *list) {
            if (!e.is_object()) continue;
            const QString id = CardContext::_str(json::member(e, "id"));
            ids << id;
            if (const QString name = CardContext::_str(json::member(e, "name")); !name.isEmpty())
                named << Assignee{id, name, std::nullopt, AssigneeKind::avatar};
        }
    if (avatarAssignee && !ids.contains(assignee)) ids << assignee;
    // With a directory the ids decide, and their names come from it. Without one, only avatars
    // that carry a name in the card's context can be shown.
    const QList<Assignee> avatars = dir ? dir->resolveMany(ids, {AssigneeKind::avatar}) : named;
    if (avatarAssignee) assignee.clear();

    // A sender that cannot be named gives no From tag at all; "Me" is used only for a manual card
    // without a sender.
    const QString from = !sender.isEmpty() ? nameOf(sender) : card.origin == QLatin1String("manual") ? QStringLiteral("Me") : QString();
    // An avatar assignee stands among the avatars only, never as "Me".
    const QString to = !assignee.isEmpty() ? nameOf(assignee)
                       : !avatarAssignee && !card.run && !card.agentTask ? QStringLiteral("Me")
                                                                         : QString();
    QStringList tags;
    if (!from.isEmpty()) tags << QStringLiteral("From: ") + from;
    if (!to.isEmpty()) tags << QStringLiteral("Assigned to: ") + to;
    for (const Assignee &a : avatars) tags << QStringLiteral("For avatar: ") + a.name;
    return tags;
}

} // namespace qh
