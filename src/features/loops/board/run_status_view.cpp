/*
 * Reduces a card's run to what is shown of it: label, tone, icon, progress and detail. of() tests
 * conditions in a fixed order and the first that holds decides: interruptions and questions for
 * the person come before the plain status, and queued runs, which also depend on the online
 * computers, come last. nextChange and needsComputerChange work out when the clock alone could
 * alter that answer, so their thresholds must match the tests in of(). The editor checks read the
 * raw detail, while plainDetail rewords it for display.
 */
#include "features/loops/board/run_status_view.h"

#include <cmath>
#include "services/loops/model/activity_clock.h"
#include "services/loops/model/card_time.h"
#include "services/loops/model/loop.h"
#include "features/requests/request_kind.h"
#include "platform/json_fields.h"
#include "platform/text/ecma_regex.h"
#include "platform/text/text_forms.h"
#include "services/agent/runs/contract_tables.h"

namespace qh {

using platform::Timestamp;
using platform::text::EcmaRegex;

namespace {

// Whether `text` starts with the ASCII word `word`, in any case of its ASCII letters.
bool startsWithWord(QStringView text, QLatin1StringView word) {
    // Only text is lowered, so word must be given in lower case. Nothing is checked after the
    // word: "boardroom" passes for "board", and the caller has to look at what follows.
    if (text.size() < word.size()) return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const char16_t c = text[i].unicode();
        if ((c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c) != char16_t(word[i].unicode())) return false;
    }
    return true;
}

// The editor a running detail names ("image: …", "Video agent is working"), as written there;
// empty for any other detail. A plain scan rather than a pattern: every tile asks it.
QString editorWorking(const QString &detail) {
    static constexpr QLatin1StringView editors[] = {QLatin1StringView("board"), QLatin1StringView("image"),
                                                    QLatin1StringView("music"), QLatin1StringView("video"),
                                                    QLatin1StringView("studio")};
    for (QLatin1StringView editor : editors) {
        if (!startsWithWord(detail, editor)) continue;
        const QStringView rest = QStringView(detail).mid(editor.size());
        // 17 is the blank plus the 16 characters of "agent is working", so nothing may follow.
        // "Video agent is working" gives "Video"; "Video agent is working on it" gives nothing.
        if (rest.startsWith(u": ") ||
            (rest.size() == 17 && rest.front() == u' ' && startsWithWord(rest.mid(1), QLatin1StringView("agent is working"))))
            return detail.left(editor.size());
        // No name in the list begins with another, so the remaining ones cannot match.
        return {};
    }
    return {};
}

// The run's "driver", "retry_at", … as text; other kinds give the empty text.
QString runText(const Loop &card, std::string_view key) { return json::text(json::member(card.runMap(), key)); }

// " · just started", " · 12m", " · 2h"; empty when the start is unknown.
QString sinceStart(const Loop::Time &start, Timestamp now) {
    if (!start) return {};
    // Whole minutes, cut toward zero: 59 seconds give 0 and read as just started, 12 min 40 s give
    // 12m, and 150 minutes give 2h. A start ahead of now also reads as just started.
    const std::int64_t m = (now.micros() - start->micros()) / 60'000'000;
    if (m < 1) return QStringLiteral(" · just started");
    if (m <= 59) return QStringLiteral(" · %1m").arg(m);
    return QStringLiteral(" · %1h").arg(m / 60);
}

} // namespace

RunStatusView RunStatusView::withDetail(const QString &newDetail) const {
    RunStatusView copy = *this;
    copy.detail = newDetail;
    return copy;
}

RunStatusView RunStatusView::of(const Loop &card, std::optional<Timestamp> nowGiven, const QList<RunDevice> &online) {
    // One moment serves all the tests, so the label, the retry count and the stale checks cannot
    // disagree about the time.
    const Timestamp now = nowGiven.value_or(ActivityClock::now());
    const QString detail = plainDetail(card.runDetail());
    const bool atWork = editorAtWork(card);
    const qsizetype stages = card.runStages().size();
    const int step = card.runStageAmong(stages);
    const int stepCount = atWork ? 0 : int(stages);
    const std::optional<double> progress = card.runProgress();
    // A progress of 0 is dropped, so the working and starting views carry no value until there is
    // some.
    const std::optional<double> progressIfAny = progress && *progress > 0 ? progress : std::nullopt;

    std::optional<Timestamp> retryAt;
    if (const Json *r = json::member(card.runMap(), "retry_at"); r && r->is_string())
        retryAt = platform::text::parseIso(json::string(r));
    std::int64_t n = 0;
    if (retryAt) {
        // Part seconds are cut off, then minutes are rounded up: 61 seconds ahead give 2, 60.9
        // give 1, and less than a second gives 0. A past moment gives 0 or less, and without a
        // retry n stays 0.
        const std::int64_t seconds = (retryAt->micros() - now.micros()) / 1'000'000;
        n = std::int64_t(std::ceil(double(seconds) / 60.0));
    }

    const auto base = [&](const QString &key, const QString &text, RunTone tone, RunIcon icon, bool spinning,
                          std::optional<double> p, const QString &d) {
        RunStatusView v;
        v.key = key;
        v.text = text;
        v.tone = tone;
        v.icon = icon;
        v.spinning = spinning;
        v.progress = p;
        v.detail = d;
        v.step = step;
        v.stepCount = stepCount;
        return v;
    };
    const auto yours = [&](RequestKind kind, const QString &text, std::optional<QString> action = std::nullopt) {
        // A problem that comes with an action is something the person can do, so it gets the user
        // tone and the dot instead of the failed look, and its detail is what the run needs, not
        // its error.
        const bool problem = kind == RequestKind::problem && !action;
        const QString d = problem && !card.runError().isEmpty() ? card.runError() : card.runNeeds();
        RunStatusView v = base(QStringLiteral("yours"), text, problem ? RunTone::failed : RunTone::user,
                               problem ? RunIcon::error : RunIcon::dot, false, progress, d);
        v.kind = kind;
        v.action = action;
        return v;
    };
    const auto working = [&] {
        QString text = ActivityContract::status(QStringLiteral("working"));
        // waitingEditor can name an editor even when none is working, so atWork is tested as well
        // before the name goes into the label.
        const QString editor = waitingEditor(card);
        if (atWork && !editor.isEmpty()) text += QStringLiteral(" · ") + editor + QStringLiteral(" on it");
        text += sinceStart(card.runAttemptStartedAt(), now);
        return base(QStringLiteral("working"), text, RunTone::working, atWork ? RunIcon::tree : RunIcon::refresh, true,
                    progressIfAny, detail);
    };
    const auto retrying = [&] {
        const QString text = n < 1 ? ActivityContract::word(QStringLiteral("tryingAgain"))
                                   : ActivityContract::fill(ActivityContract::status(QStringLiteral("retrying")),
                                                            Json{{"n", n}});
        return base(QStringLiteral("retrying"), text, RunTone::idle, RunIcon::sync, false, progress,
                    card.runError().isEmpty() ? detail : card.runError());
    };
    const QString problemLabel = ActivityContract::requestKind(QStringLiteral("problem"));
    const QString status = card.runStatus().value_or(QString());

    // Tested before the status, so an interrupted run shows as a problem whatever its status still
    // says. withDetail then replaces the error text that yours may have chosen.
    if (card.runWasInterrupted()) {
        const QString needs = card.runNeeds();
        return yours(RequestKind::problem, problemLabel)
            .withDetail(needs.isEmpty()
                            ? QStringLiteral("The task stopped before it finished. Review progress before resuming.")
                            : needs);
    }
    if (card.runNeedsDecision()) {
        const RequestKind kind = RequestKinds::of(card);
        return yours(kind, ActivityContract::requestKind(nameOf(kind)));
    }
    if (status == QLatin1String("failed") || status == QLatin1String("abandoned")) {
        // A failed run whose retry is at least a second away is not yet the person's problem.
        // Ninety seconds ahead give n = 2 and show as retrying; a retry that is due or past falls
        // through to the problem. An abandoned run is not given this way out.
        if (status == QLatin1String("failed") && n > 0) return retrying();
        return yours(RequestKind::problem, problemLabel);
    }
    // Has to come before the working test below, which would claim a run with status
    // waiting_for_editor.
    if (card.runWaitsForEditorWindow()) {
        const QString noun = card.runEditorNoun();
        return yours(RequestKind::problem, ActivityContract::say(QStringLiteral("openToCarryOn"), Json{{"editor", noun.toStdString()}}),
                     QStringLiteral("open_editor"))
            .withDetail(detail.isEmpty() ? QStringLiteral("Open the ") + noun + QStringLiteral(" to start") : detail);
    }
    // Tested ahead of the stale check, so a session gone quiet reads as ended with its work saved,
    // not as a computer that stopped responding.
    if (card.runMcpDriven() && status == QLatin1String("running")) {
        const QString client = card.runMcpClient();
        if (card.runMcpQuietAt(now)) {
            QString text = QStringLiteral("Ended in ") + client;
            if (const Loop::Time beat = card.runBeatAt()) text += QStringLiteral(" · ") + CardTime::ago(*beat, now);
            return base(QStringLiteral("ended_mcp"), text, RunTone::idle, RunIcon::check, false, progress,
                        QStringLiteral("Your ") + client + QStringLiteral(" session ended. Anything it finished is saved."));
        }
        return base(QStringLiteral("working"), QStringLiteral("Working in ") + client, RunTone::working, RunIcon::sync,
                    true, progress, detail);
    }
    // Stands before the plain running test, so a run that still says running but has gone stale
    // does not keep spinning.
    if (card.runIsStale(now) || card.runStalled(now))
        return base(QStringLiteral("paused"), ActivityContract::status(QStringLiteral("paused")), RunTone::idle,
                    RunIcon::pause, false, progress, QStringLiteral("The computer running it stopped responding."));

    if (status == QLatin1String("running") || status == QLatin1String("waiting_for_editor")) return working();
    // A declined run also has status done, so this test must come before the plain done one.
    if (status == QLatin1String("done") && json::isTrue(card.runMap(), "declined"))
        return base(QStringLiteral("declined"), ActivityContract::status(QStringLiteral("declined")), RunTone::idle,
                    RunIcon::stop, false, progress, QStringLiteral("You said no to its step, so nothing was done."));
    if (status == QLatin1String("done"))
        return base(QStringLiteral("done"), ActivityContract::status(QStringLiteral("done")), RunTone::idle,
                    RunIcon::doneCheck, false, 1.0, plainDetail(runText(card, "note")));
    if (status == QLatin1String("stopped") || status == QLatin1String("cancelled"))
        return base(QStringLiteral("stopped"), ActivityContract::status(QStringLiteral("stopped")), RunTone::idle,
                    RunIcon::stop, false, progress, detail.isEmpty() ? runText(card, "note").trimmed() : detail);
    // An absent or unknown status ends here as idle. Past this line the status is queued or
    // waiting_for_desktop.
    if (status != QLatin1String("queued") && status != QLatin1String("waiting_for_desktop"))
        return base(QStringLiteral("idle"), detail.isEmpty() ? QStringLiteral("Waiting") : detail, RunTone::idle,
                    RunIcon::clock, false, progress, detail);

    // Queued: retrying, waiting for a computer, putting editor results together, or starting.
    const Json *lost = json::member(card.runMap(), "lost_device");
    const bool lostDevice = lost && lost->is_object();
    // A retry is shown as such unless the run lost its device; then the tests below ask whether a
    // computer can take it. A retry moment already past still shows, in the wording for n below 1.
    if (retryAt && !lostDevice) return retrying();
    const std::optional<RunDevice> pickup = pickupDevice(card, online);
    const bool editorResults = card.runResumeKind() == QLatin1String("editor_results");
    // The wait counts from the last update, or from queueing if there was none, and is overdue
    // after more than 180 seconds. A run that lost its device is excused until its retry moment.
    // needsComputerChange and addChanges use the same 180, so all three must change together.
    const Loop::Time queuedAt = card.runUpdatedAt() ? card.runUpdatedAt() : card.runQueuedAt();
    const bool overdue = queuedAt && now.micros() - queuedAt->micros() > 180'000'000 &&
                         !(lostDevice && retryAt && retryAt->micros() > now.micros());
    if (!pickup || overdue) {
        QString d;
        if (pickup)
            d = pickup->name + QStringLiteral(" is online but has not picked this up yet. Open the desktop app there to see why.");
        else if (editorResults)
            d = QStringLiteral("The results are ready. ") + waitingFor(card) + QStringLiteral(".");
        else
            d = detail.isEmpty() ? waitingFor(card) : detail;
        return base(QStringLiteral("needs_computer"), ActivityContract::status(QStringLiteral("needs_computer")),
                    RunTone::idle, RunIcon::monitor, false, progress, d);
    }
    // pickup holds a device from here on, since the branch above returns without one; the lines
    // below read its name.
    if (editorResults)
        return working().withDetail(detail.isEmpty() ? QStringLiteral("Putting the results together") : detail);
    const QString startText = ActivityContract::status(QStringLiteral("starting")).replace(QStringLiteral("{device}"), pickup->name);
    // The stock text "Starting the task" is replaced just like an empty detail; any other detail
    // is kept.
    const QString startDetail = detail.isEmpty() || detail == QLatin1String("Starting the task")
                                    ? pickup->name + QStringLiteral(" is online and picks this up in a moment.")
                                    : detail;
    return base(QStringLiteral("starting"), startText, RunTone::working, RunIcon::refresh, true, progressIfAny,
                startDetail);
}

std::optional<Timestamp> RunStatusView::nextChange(const Loop &card, Timestamp now) {
    ClockChange change(now);
    addChanges(card, change);
    return change.soonest();
}

std::optional<Timestamp> RunStatusView::needsComputerChange(const Loop &card, Timestamp now) {
    const QString status = card.runStatus().value_or(QString());
    if (status != QLatin1String("queued") && status != QLatin1String("waiting_for_desktop")) return std::nullopt;
    ClockChange change(now);
    change.olderThan(card.runUpdatedAt() ? card.runUpdatedAt() : card.runQueuedAt(), 180);
    if (const Json *r = json::member(card.runMap(), "retry_at"); r && r->is_string())
        if (const std::optional<Timestamp> at = platform::text::parseIso(json::string(r))) {
            // of() excuses a lost device only while retry_at is after now, so its overdue test can
            // change its answer at exactly this moment.
            change.at(*at);
            change.at(at->micros() + 1);
        }
    return change.soonest();
}

void RunStatusView::addChanges(const Loop &card, ClockChange &change) {
    if (!card.run) return;
    const Timestamp now = change.now();
    const CardRun::Status s = card.run.statusWord();
    const Loop::Time beat = card.runBeatAt();
    // A run without a beat yet is measured from the card's creation.
    if (s == CardRun::Status::running) change.olderThan(beat ? beat : card.createdAt, Loop::StaleRunSeconds);
    if (s == CardRun::Status::waitingForEditor) change.olderThan(beat ? beat : card.createdAt, Loop::StalledEditorSeconds);
    // A quiet session changes to the ended label, which then shows the time since the last beat,
    // so both the threshold and the count are followed.
    if (s == CardRun::Status::running && card.runMcpDriven()) {
        change.olderThan(beat, Loop::QuietMcpSeconds);
        change.countFrom(beat);
    }
    if (card.runActive()) change.countFrom(card.runAttemptStartedAt());
    if (s == CardRun::Status::queued || s == CardRun::Status::waitingForDesktop)
        change.olderThan(card.runUpdatedAt() ? card.runUpdatedAt() : card.runQueuedAt(), 180);

    // The retry: ahead until its moment, then counted down in whole minutes ("in 3 min").
    change.at(card.run.isoTime("retry_at"));
    if (const Json *r = json::member(card.runMap(), "retry_at"); r && r->is_string())
        if (const std::optional<Timestamp> at = platform::text::parseIso(json::string(r))) {
            change.at(*at);
            // n minutes stand while at - now is within [60(n - 1) + 1, 60n + 1) seconds.
            const std::int64_t left = at->micros() - now.micros();
            if (left >= 1'000'000) {
                // Finds the first microsecond at which of() counts one minute less, so it must
                // mirror the rounding there. With 150 seconds left n is 3, and the moment is 121
                // seconds before the retry plus one microsecond. 120.999999 seconds then remain,
                // which are cut to 120 and give 2.
                const std::int64_t n = std::int64_t(std::ceil(double(left / 1'000'000) / 60.0));
                change.at(at->micros() - (60 * (n - 1) + 1) * 1'000'000 + 1);
            }
        }
}

QList<RunDevice> RunStatusView::onlineDevices(const QList<ZqDevice> &roster) {
    // Roster order is kept, and it matters: pickupDevice takes the last device when the run names
    // none.
    QList<RunDevice> out;
    for (const ZqDevice &d : roster)
        if (d.canCoordinateActivity()) out << RunDevice{d.id, d.name};
    return out;
}

std::optional<RunDevice> RunStatusView::pickupDevice(const Loop &card, const QList<RunDevice> &online) {
    if (online.isEmpty() || !card.run) return std::nullopt;
    const QString driver = runText(card, "driver");
    // Runs driven by a browser or an MCP client, runs under a parent and runs bound to a "web:"
    // executor get no device, however many are online.
    if (driver == QLatin1String("browser") || driver == QLatin1String("mcp")) return std::nullopt;
    if (!card.runParentRunId().isEmpty()) return std::nullopt;
    const QString executor = card.runExecutorDevice();
    if (executor.startsWith(QLatin1String("web:"))) return std::nullopt;
    // Without a named executor the last online device is taken. A named one must itself be online;
    // no other is offered in its place.
    if (executor.isEmpty()) return online.last();
    for (const RunDevice &d : online)
        if (d.id == executor) return d;
    return std::nullopt;
}

QString RunStatusView::waitingFor(const Loop &card) {
    // The first reason that fits is given. The "web:" prefix is tested before the general executor
    // case, which would otherwise call a browser tab a computer.
    if (runText(card, "driver") == QLatin1String("browser")) return QStringLiteral("Waiting for this editor");
    if (!card.runParentRunId().isEmpty()) return QStringLiteral("Queued for its editor");
    const QString executor = card.runExecutorDevice();
    if (executor.startsWith(QLatin1String("web:"))) return QStringLiteral("Waiting for its browser tab to be open");
    if (!executor.isEmpty()) return QStringLiteral("Waiting for ") + QStringLiteral("its computer") + QStringLiteral(" to be online");
    if (card.agentTask) {
        const Json *requires_ = json::member(*card.agentTask, "requires");
        bool driver = false;
        if (requires_ && requires_->is_array())
            for (const Json &r : *requires_) driver = driver || json::text(&r) == QLatin1String("video_driver");
        const QString words = ActivityContract::device(QStringLiteral("waitingForDriver"));
        if (driver && !words.isEmpty()) return words;
    }
    return QStringLiteral("Waiting for Quarnhold to be open on a computer");
}

bool RunStatusView::editorAtWork(const Loop &card) {
    const QString status = card.runStatus().value_or(QString());
    if (status == QLatin1String("waiting_for_editor")) return true;
    // Needs the raw detail: plainDetail turns "Video agent is working" into "Video agent is
    // working on it", which editorWorking does not accept.
    return status == QLatin1String("running") && !editorWorking(card.runDetail()).isEmpty();
}

QString RunStatusView::waitingEditor(const Loop &card) {
    if (card.runStatus().value_or(QString()) == QLatin1String("running")) {
        if (const QString editor = editorWorking(card.runDetail()); !editor.isEmpty()) return editorAgentName(editor);
    }
    // An id that is present but unknown gives an empty name, and the detail is not tried. The
    // pattern below is looser than editorWorking: "Image export queued" gives the Image agent,
    // while the word boundary keeps "boardroom" out.
    const QString agent = runText(card, "editor_agent_id");
    if (!agent.isEmpty()) return editorAgentName(agent);
    static const EcmaRegex word(QStringLiteral("^(board|image|music|video|studio)\\b"), EcmaRegex::IgnoreCase);
    const auto m = word.match(card.runDetail());
    return m.hasMatch() ? editorAgentName(m.captured(1)) : QString();
}

QString RunStatusView::editorAgentName(const QString &agentId) {
    // Lowered because callers also pass words captured from details, such as "Video". Both video
    // and studio lead to the Video agent.
    const QString id = agentId.trimmed().toLower();
    if (id == QLatin1String("board")) return QStringLiteral("Board agent");
    if (id == QLatin1String("image")) return QStringLiteral("Image agent");
    if (id == QLatin1String("music")) return QStringLiteral("Music agent");
    if (id == QLatin1String("video") || id == QLatin1String("studio")) return QStringLiteral("Video agent");
    return {};
}

QString RunStatusView::plainDetail(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t == QLatin1String("Completed")) return {};
    if (t == QLatin1String("Editor results ready for the primary agent")) return QStringLiteral("Putting the results together");
    // "Editor results ready — 2 steps did not finish" becomes "2 steps did not finish. Putting
    // together what is ready"; the optional s admits the singular.
    static const EcmaRegex unfinished(QStringLiteral("^Editor results ready \u2014 (\\d+) steps? did not finish$"));
    if (const auto m = unfinished.match(t); m.hasMatch()) {
        const QString count = m.captured(1);
        return count + QLatin1Char(' ') + (count == QLatin1String("1") ? QStringLiteral("step") : QStringLiteral("steps")) +
               QStringLiteral(" did not finish. Putting together what is ready");
    }
    static const EcmaRegex agentWorking(QStringLiteral("^(board|image|music|video|studio) agent is working$"),
                                        EcmaRegex::IgnoreCase);
    if (const auto m = agentWorking.match(t); m.hasMatch())
        return editorAgentName(m.captured(1)) + QStringLiteral(" is working on it");
    static const EcmaRegex prefixed(QStringLiteral("^(board|image|music|video|studio):\\s*(.+)$"), EcmaRegex::IgnoreCase);
    if (const auto m = prefixed.match(t); m.hasMatch()) {
        // The rest is reworded by this same function, on shorter text each time, so the recursion
        // ends. "image: video: cropping" becomes "Image agent: Video agent: cropping". Where the
        // rest rewords to nothing, as in "image: Completed", the captured words are kept.
        const QString rest = plainDetail(m.captured(2));
        return editorAgentName(m.captured(1)) + QStringLiteral(": ") + (rest.isEmpty() ? m.captured(2) : rest);
    }
    return t;
}

} // namespace qh
