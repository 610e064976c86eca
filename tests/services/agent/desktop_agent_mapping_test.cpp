/*
 * Feeds hand-made agent events to the desktop service's event mapping and checks which chat events
 * come out, in which order and with which fields. The fixture holds one turn, one pump state and a
 * list that the mapping pushes into. Pieces of text, events and the ending are handed in
 * separately, as a pump would do it, and describe() flattens the collected events to lines that
 * can be compared. Step numbers are kept by the service, while the answer so far and the open
 * steps are in the pump state, so a test can start a fresh answer by resetting the state alone.
 */
#include <gtest/gtest.h>
#include <QRegularExpression>
#include "cloud_admin.h"
#include "platform/json_fields.h"
#include "services/agent/runs/agent_event.h"
#include "services/agent/delegation/delegate_step.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/credit_refusal.h"
#include "services/ai/events/credit_refusal_event.h"
#include "services/ai/events/done_event.h"
#include "services/ai/events/error_event.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/ai/events/media_generated_event.h"
#include "services/ai/events/post_draft_event.h"
#include "services/ai/events/reasoning_chunk_event.h"
#include "services/ai/events/sign_in_needed_event.h"
#include "services/ai/events/status_event.h"
#include "services/ai/events/steer_delivered_event.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/events/tool_call_event.h"

using namespace qh;

namespace {

using S = DesktopAgentService;

// One line per event, enough to tell every field the mapping sets apart.
QString describe(const S::EventPtr &e) {
    // The casts are tried in turn and the first that fits gives the line. The prefix tells the
    // kinds apart, so a new event kind needs a prefix of its own, or it shows up as "other".
    if (auto c = e->as<ChunkEvent>()) return "chunk:" + c->text;
    if (auto r = e->as<ReasoningChunkEvent>()) return "reasoning:" + r->text;
    if (auto s = e->as<StatusEvent>()) return "status:" + s->status;
    // A missing step id prints as "-", so a step made without a matching start can be told from
    // one that answers a call.
    if (auto t = e->as<ThinkingStepEvent>())
        return QStringLiteral("step:%1:%2:%3:%4:%5")
            .arg(t->step.step)
            .arg(t->step.stepId.value_or("-"), t->step.tool, t->step.status, t->step.summary);
    if (auto c = e->as<ToolCallEvent>())
        return "call:" + c->toolName + ":" + c->status + ":" + (c->arguments ? fromStd(c->arguments->dump()) : "-") +
               ":" + c->executionId.value_or("-");
    if (auto m = e->as<MediaGeneratedEvent>())
        return "media:" + m->mediaType + ":" + m->url + ":" + m->title.value_or("-") + (m->localOnly ? ":local" : "");
    if (auto g = e->as<FlowGateEvent>()) return "gate:" + g->flow + ":" + g->brief;
    if (auto d = e->as<PostDraftEvent>()) return "draft:" + d->draftId;
    if (e->as<CreditRefusalEvent>()) return "credits";
    if (auto s = e->as<SteerDeliveredEvent>()) return "steered:" + s->text;
    // The last field is the fatal flag printed as a number: a failure ends in ":1", a stop by the
    // user in ":0".
    if (auto err = e->as<ErrorEvent>()) return QStringLiteral("error:%1:%2").arg(err->message).arg(err->isFatal);
    if (auto s = e->as<SignInNeededEvent>()) return "signin:" + s->message;
    if (auto f = e->as<FullResponseEvent>()) return "full:" + f->text;
    if (e->as<DoneEvent>()) return "done";
    return "other";
}

std::string joined(const QStringList &lines) { return lines.join(QLatin1Char('\n')).toStdString(); }

// A turn's pump without the loop: events are fed straight to the mapping.
class Mapping : public ::testing::Test {
protected:
    std::shared_ptr<S> service = S::create();
    // The turn holds what outlives a single answer here, such as the stopped flag and the ids of
    // delegated work. The tests set or read it directly because no loop runs to do so.
    S::_DeskTurn turn;
    // Holds the running answer and the steps still open. Assigning {} to it begins a new answer,
    // but does not restart the step numbers, which come from the service.
    S::_PumpState state;
    QList<S::EventPtr> events;
    // The callback captures the fixture, so events appear in the list during the feed() call
    // itself and a test can check them on the next line without waiting.
    S::Emit push = [this](S::EventPtr e) { events << e; };

    void feed(const AgentEvent &e) { service->_onEvent(turn, state, e, push); }
    void text(const QString &piece) { service->_onText(state, piece, push); }
    // Must come after the last event of a turn: it pushes the full answer and "done", worked out
    // from what the state has gathered.
    void end() { service->_onEnding(turn, state, push); }
    // Joined, so that a failure prints readable text.
    QStringList lines() const {
        QStringList out;
        for (const auto &e : events) out << describe(e);
        return out;
    }
    // Gives the newest event of one kind, or null when there is none. The pointer refers to an
    // event owned by the list, so it must not be used after events.clear().
    template <class T>
    const T *last() const {
        // Searching from the back matters because a step is pushed again each time it changes. The
        // first match is therefore its latest form, not the running one it started with.
        for (auto it = events.crbegin(); it != events.crend(); ++it)
            if (auto t = (*it)->as<T>()) return t;
        return nullptr;
    }
};

TEST_F(Mapping, TextEndsWithTheStreamedTextOrTheLongerFinalAnswer) {
    text("Hel");
    text("lo");
    // The loop reports the whole text after its pieces were streamed. It must not be added a
    // second time, or the full answer would read "HelloHello".
    feed(AgentEvent::text("Hello"));
    // "Hi" is shorter than the streamed "Hello", so the streamed text stays as the full answer.
    feed(AgentEvent::done("Hi"));
    end();
    EXPECT_EQ(joined(lines()), joined(QStringList{"chunk:Hel", "chunk:lo", "full:Hello", "done"}));

    events.clear();
    state = {};
    text("Hi");
    feed(AgentEvent::text("Hi"));
    // Trimmed, this is "Hi there", longer than the streamed "Hi", so it becomes the full answer.
    // No further chunk is sent for the difference.
    feed(AgentEvent::done("  Hi there  "));
    end();
    EXPECT_EQ(joined(lines()), joined(QStringList{"chunk:Hi", "full:Hi there", "done"}));
}

TEST_F(Mapping, ASteerEmptiesTheAnswerSoFar) {
    text("first part");
    // The steer is trimmed before it is shown. What was streamed before it stays on screen as a
    // chunk, but the full answer is gathered anew, so it holds "after" and not "first part".
    feed(AgentEvent::steer("  go left  "));
    text("after");
    feed(AgentEvent::text("after"));
    end();
    EXPECT_EQ(joined(lines()), joined(QStringList{"chunk:first part", "steered:go left", "chunk:after", "full:after", "done"}));
}

TEST_F(Mapping, ATurnWithNothingToSayEndsWithTheNoReplyText) {
    feed(AgentEvent::done(""));
    end();
    // The substitute sentence is sent as a chunk only. The full answer stays empty, so the
    // sentence is not passed on as something the model said.
    EXPECT_EQ(joined(lines()), joined(QStringList{"chunk:" + S::noReplyText(), "full:", "done"}));
    // A non-empty final answer counts as output.
    events.clear();
    state = {};
    feed(AgentEvent::done("All done."));
    end();
    // No chunk was streamed, yet the no-reply text is absent: the final answer arrives only in the
    // full event.
    EXPECT_EQ(joined(lines()), joined(QStringList{"full:All done.", "done"}));
}

TEST_F(Mapping, ErrorsAreFatalWithTheirWordsOrTheFixedSentence) {
    // An error of blanks counts as having no words. The fixed sentence then appears in the error
    // event alone, with no chunk, and the error is enough to keep the no-reply text away.
    feed(AgentEvent::error("   "));
    end();
    EXPECT_EQ(joined(lines()), joined(QStringList{"error:The turn ended without finishing.:1", "full:", "done"}));

    events.clear();
    state = {};
    text("Working");
    // Real words are trimmed and used twice: in the error event and as a chunk. In the full answer
    // they follow the earlier text after an empty line, giving "Working\n\nThe model is down."
    feed(AgentEvent::error(" The model is down. "));
    end();
    EXPECT_EQ(joined(lines()), joined(QStringList{"chunk:Working", "error:The model is down.:1", "chunk:The model is down.",
                                    "full:Working\n\nThe model is down.", "done"}));
}

TEST_F(Mapping, AStopWhileAPictureIsBeingMadeSaysItWillStillArrive) {
    feed(AgentEvent::toolStart("image_generation", Json{{"prompt", "a fox"}, {"aspect_ratio", "16:9"}}));
    // Set by hand, as no service call stops this turn. It comes before the stopped event, so that
    // the mapping sees the turn as already stopped when the event arrives.
    turn.stopped = true;
    feed(AgentEvent::stopped("Stopped"));
    end();
    // The marker names the picture because its step is still open when the stop arrives. With
    // nothing under way the text is just "_Stopped._".
    const QString marker = QStringLiteral("_Stopped. The picture already being made will still arrive in your Library._");
    // A picture's card has no subject: the headline is the label alone.
    ASSERT_TRUE(S::_subject("image_generation", Json{{"prompt", "a fox"}, {"aspect_ratio", "16:9"}}).isEmpty());
    const QString headline = S::_label("image_generation");
    // The order is part of the check: the call card, its running step, a non-fatal error, the
    // marker, then the same step 1 closed as stopped. The call's arguments gain the call id and
    // keep the aspect ratio, but leave out the prompt.
    EXPECT_EQ(joined(lines()), joined(QStringList{R"(call:image_generation:running:{"call_id":"tool_1","aspect_ratio":"16:9"}:-)",
                                    "step:1:tool_1:image_generation:running:" + headline, "error:Stopped:0",
                                    "chunk:" + marker, "step:1:tool_1:image_generation:stopped:" + headline,
                                    "full:" + marker, "done"}));
    // The stop itself has to close the open step, since no result will come to do it.
    EXPECT_TRUE(state.open.empty());
}

TEST_F(Mapping, AStoppedStepThatMayStillFinishNamesWhatArrives) {
    feed(AgentEvent::toolStart("video_render", Json{{"scene", 1}}));
    feed(AgentEvent::toolResult("video_render", Json{{"stopped_by_user", true}, {"may_still_finish", true}}));
    // The expected wording comes from the service's own helper, given the start's arguments and
    // the result. The check is that the mapping passes both on and keeps the answer for the stop
    // marker.
    EXPECT_EQ(state.stillArriving, S::stillArrivingAfter("video_render", Json{{"scene", 1}},
                                                         Json{{"stopped_by_user", true}, {"may_still_finish", true}}));
    EXPECT_EQ(last<ThinkingStepEvent>()->step.status, "stopped");
    feed(AgentEvent::stopped("Stopped"));
    // Nothing named: the plain marker.
    S::_PumpState quiet;
    // A second state with its own list shares the turn but has no arrival noted, so whatever was
    // stored above cannot leak into this marker.
    QList<S::EventPtr> other;
    service->_onEvent(turn, quiet, AgentEvent::stopped("Stopped"), [&](S::EventPtr e) { other << e; });
    EXPECT_EQ(describe(other.last()), "chunk:_Stopped._");
}

TEST_F(Mapping, UsageRepeatsOneStepWithTheRunningTotal) {
    // Takes step number 1. The usage lines that follow reuse this number under the fixed id
    // "model_usage", so they do not replace the tool's step, whose id is "tool_1".
    feed(AgentEvent::toolStart("read", Json{{"path", "a.txt"}}));
    feed(AgentEvent::usage(0.5));
    feed(AgentEvent::usage(0.25));
    // One event for the start and one for each usage report. Being an ASSERT, it also guards the
    // indexing below.
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(describe(events[1]), "step:1:model_usage:usage:completed:Model calls: 0.50 credits");
    // The second report shows the sum, 0.50 + 0.25 = 0.75, not its own share. As the id stays the
    // same, a reader that keys steps by id sees one line that grows.
    EXPECT_EQ(describe(events[2]), "step:1:model_usage:usage:completed:Model calls: 0.75 credits");
    EXPECT_EQ(service->lastStep(), 1) << "usage does not advance the step numbers";
    EXPECT_EQ(last<ThinkingStepEvent>()->step.details,
              "Reported model cost for this turn. Media generation and other paid tools are charged separately.");
}

TEST_F(Mapping, ToolResultsCloseTheirStepOrMakeANewOne) {
    feed(AgentEvent::toolStart("read", Json{{"path", "notes.md"}}));
    feed(AgentEvent::toolResult("read", Json{{"success", false}, {"error", "missing"}}));
    // Still valid while the events list is left alone; later feeds only add to the list, which
    // shares ownership of the event.
    const ThinkingStepEvent *closed = last<ThinkingStepEvent>();
    EXPECT_EQ(closed->step.step, 1);
    EXPECT_EQ(closed->step.stepId, "tool_1");
    EXPECT_EQ(closed->step.status, "failed");
    // The result event carries no arguments. They come from the open step that the start left
    // behind, and are shown above the result with an empty line between.
    EXPECT_EQ(closed->step.details, S::_inBlock("read", Json{{"path", "notes.md"}}) + "\n\n" +
                                        S::_outBlock("read", Json{{"success", false}, {"error", "missing"}}));
    EXPECT_TRUE(state.open.empty());

    // No matching start: a fresh number and no step id.
    feed(AgentEvent::toolResult("grep", Json{{"success", true}}));
    EXPECT_EQ(last<ThinkingStepEvent>()->step.step, 2);
    EXPECT_FALSE(last<ThinkingStepEvent>()->step.stepId.has_value());
    EXPECT_EQ(last<ThinkingStepEvent>()->step.status, "completed");

    // Two calls of one tool started together: the results answer them in the order they started.
    feed(AgentEvent::toolStart("bash", Json{{"command", "ls"}}));
    // The counter has already given 1 to the read and 2 to the grep, so the two bash calls become
    // tool_3 and tool_4.
    feed(AgentEvent::toolStart("bash", Json{{"command", "pwd"}}));
    ASSERT_EQ(state.open.size(), 2u);
    // A call marked as not run ends as stopped, neither completed nor failed. It still uses up the
    // oldest open step, so the next result goes to the right call.
    feed(AgentEvent::toolResult("bash", Json{{"not_run", true}}));
    EXPECT_EQ(last<ThinkingStepEvent>()->step.stepId, "tool_3");
    EXPECT_EQ(last<ThinkingStepEvent>()->step.status, "stopped");
    // The headline is the label, a dot and the call's subject, here the command. Finding "ls" in
    // it shows that the first result was matched to the first start and not to the latest one.
    EXPECT_TRUE(last<ThinkingStepEvent>()->step.summary.startsWith(S::_label("bash") + " · ls  "));
    feed(AgentEvent::toolResult("bash", Json{{"success", true}}));
    EXPECT_EQ(last<ThinkingStepEvent>()->step.stepId, "tool_4");
    EXPECT_TRUE(last<ThinkingStepEvent>()->step.summary.startsWith(S::_label("bash") + " · pwd  "));
    EXPECT_TRUE(state.open.empty());
}

// Fifty folder listings, two alone and then in rounds of four run together: fifty steps, each
// finished with its own folder, and none without one.
TEST_F(Mapping, CallsOfOneToolRunTogetherKeepAStepAndAnArgumentEach) {
    // Pads to two digits, so dir(3) is "/home/ada/d03". The pattern used below needs exactly two
    // digits after the "d".
    const auto dir = [](int i) { return QStringLiteral("/home/ada/d%1").arg(i, 2, 10, QChar('0')); };
    int next = 0;
    for (const int round : {1, 1}) {
        (void)round;
        feed(AgentEvent::toolStart("list_dir", Json{{"path", toStd(dir(next))}}));
        feed(AgentEvent::toolResult("list_dir", Json{{"success", true}, {"entries", Json::array({toStd(dir(next) + "/a")})}}));
        ++next;
    }
    // Two folders are done, so 48 are left: twelve rounds of four. The check against 50 inside the
    // loops keeps a changed round size from running past the end.
    while (next < 50) {
        const int first = next;
        // Both inner loops count from the same saved start, because the second one moves `next`
        // forward as it goes.
        for (int i = first; i < first + 4 && i < 50; ++i) feed(AgentEvent::toolStart("list_dir", Json{{"path", toStd(dir(i))}}));
        for (int i = first; i < first + 4 && i < 50; ++i, ++next)
            feed(AgentEvent::toolResult("list_dir", Json{{"success", true}, {"entries", Json::array({toStd(dir(i) + "/a")})}}));
    }
    end();
    // Keyed by step id, a later event replaces the earlier one, so what is left is the final form
    // of each step. A result that found no open step would have no id and add an entry of its own,
    // pushing the size past 50.
    QMap<QString, const ThinkingStepEvent *> byStep;
    for (const auto &e : events)
        if (auto t = e->as<ThinkingStepEvent>()) byStep[t->step.stepId.value_or(QStringLiteral("step_%1").arg(t->step.step))] = t;
    ASSERT_EQ(byStep.size(), 50) << joined(lines());
    // Each step names its own folder, in its line and in what it shows of the call.
    static const QRegularExpression folder(QStringLiteral("/home/ada/(d\\d\\d)"));
    QStringList wrong;
    QSet<QString> named;
    for (const ThinkingStepEvent *t : byStep) {
        // Yields an empty string when the headline has no folder, which the next check then counts
        // as wrong.
        const QString dirName = folder.match(t->step.summary).captured(1);
        named << dirName;
        if (t->step.status != "completed" || dirName.isEmpty() || !t->step.details.contains("/home/ada/" + dirName))
            wrong << t->step.summary + " | " + t->step.status;
    }
    EXPECT_TRUE(wrong.isEmpty()) << joined(wrong);
    // Fifty different names rule out two steps showing the same folder, which the checks on each
    // step alone would not notice.
    EXPECT_EQ(named.size(), 50);
}

// An opened browser step reads as the browser's steps with the last screenshot, never as its
// raw result cut off in the middle.
TEST_F(Mapping, ABrowserStepShowsItsStepsAndItsLastScreenshot) {
    // The steps differ on purpose: the first is plain, the second failed but has an image, and the
    // third waits for approval and has none. So the last screenshot is the second step's, not the
    // last step's.
    const Json run{{"result", "The cart holds one item."},
                   {"steps_taken", 3},
                   {"steps", Json::array({Json{{"n", 1}, {"action", "Opening page"}, {"detail", "Shop"}, {"url", "https://shop.test"},
                                               {"image", ".agent-cache/browser/r1/step_01.png"}},
                                          Json{{"n", 2}, {"action", "Clicking"}, {"detail", "Cart — added item"},
                                               {"error", "timeout"}, {"image", ".agent-cache/browser/r1/step_02.png"}},
                                          Json{{"n", 3}, {"action", "Waiting for your approval"}, {"detail", "Buy it?"},
                                               {"approval_id", "r1-3"}}})},
                   {"untrusted", true}};
    feed(AgentEvent::toolStart("browse", Json{{"task", "look at my cart"}}));
    feed(AgentEvent::toolResult("browse", run));
    const ThinkingStepEvent *step = last<ThinkingStepEvent>();
    ASSERT_TRUE(step);
    // A failed step gets its reason in brackets. The addresses, image paths and approval id stay
    // out of the text, and so do the step count and the "untrusted" mark.
    EXPECT_EQ(S::_outBlock("browse", run),
              "  came back with:\n"
              "    The cart holds one item.\n"
              "\n"
              "  what it did:\n"
              "    1. Opening page — Shop\n"
              "    2. Clicking — Cart — added item (failed: timeout)\n"
              "    3. Waiting for your approval — Buy it?");
    // Only the end is compared, since the details begin with the block for the call's arguments.
    EXPECT_TRUE(step->step.details.endsWith(S::_outBlock("browse", run)));
    EXPECT_FALSE(step->step.details.contains("steps_taken"));
    EXPECT_EQ(step->step.image, ".agent-cache/browser/r1/step_02.png");

    // The same run handed back inside "data", and a refusal before it started.
    EXPECT_EQ(S::_browseShot(Json{{"success", true}, {"data", run}}), ".agent-cache/browser/r1/step_02.png");
    // An empty result text and an empty step list leave out their headings altogether, so only the
    // problem line remains.
    EXPECT_EQ(S::_outBlock("browse", Json{{"ok", false}, {"refused", "hand_over"}, {"error", "Refused: a password."},
                                          {"result", ""}, {"steps_taken", 0}, {"steps", Json::array()}}),
              "  problem: Refused: a password.");
    EXPECT_FALSE(S::_browseShot(Json{{"steps", Json::array({Json{{"n", 1}}})}}));
}

TEST_F(Mapping, WaitingForApprovalKeepsTheStepRunning) {
    service->neighbours.serverApprovalGate = [](const Json &result) {
        auto gate = std::make_shared<FlowGateEvent>();
        gate->flow = "server-approval";
        gate->brief = json::string(result, "approval_id");
        return gate;
    };
    feed(AgentEvent::toolStart("publish", Json{{"text", "hi"}}));
    feed(AgentEvent::toolResult("publish", Json{{"awaiting_approval", true}, {"approval_id", " ap1 "}}));
    // Index 0 is the running step from the start, so the gate comes right after it. The blanks
    // around the id show that the result is handed on as it came.
    EXPECT_EQ(describe(events[1]), "gate:server-approval: ap1 ");
    const ThinkingStepEvent *step = last<ThinkingStepEvent>();
    EXPECT_EQ(step->step.status, "running");
    EXPECT_TRUE(step->step.summary.startsWith("Waiting for your OK"));

    // Without an approval id the step is an ordinary result.
    feed(AgentEvent::toolResult("publish", Json{{"awaiting_approval", true}, {"approval_id", "  "}}));
    EXPECT_EQ(last<ThinkingStepEvent>()->step.status, "completed");
}

TEST_F(Mapping, AnAdsCardKeepsItsStepOpenForTheNextResult) {
    // The return type is written out because the two returns, nullptr and a shared pointer, would
    // not let the compiler deduce one.
    service->neighbours.adsCardGate = [](const Json &result) -> std::shared_ptr<const FlowGateEvent> {
        if (!json::isTrue(result, "waiting_for_approval")) return nullptr;
        auto gate = std::make_shared<FlowGateEvent>();
        gate->flow = "ads";
        return gate;
    };
    feed(AgentEvent::toolStart("ads_change", Json{{"budget", 5}}));
    feed(AgentEvent::toolResult("ads_change", Json{{"waiting_for_approval", true}}));
    EXPECT_EQ(last<ThinkingStepEvent>()->step.status, "running");
    // An ordinary result would have taken the step off the open list. Here it stays, which is what
    // lets the next result find step 1 again.
    ASSERT_EQ(state.open.size(), 1u);
    feed(AgentEvent::toolResult("ads_change", Json{{"success", true}}));
    EXPECT_EQ(last<ThinkingStepEvent>()->step.step, 1);
    EXPECT_EQ(last<ThinkingStepEvent>()->step.stepId, "tool_1");
    EXPECT_EQ(last<ThinkingStepEvent>()->step.status, "completed");
    EXPECT_TRUE(state.open.empty());

    // A new call of the tool ends a step still awaiting: its result is the new call's.
    feed(AgentEvent::toolStart("ads_change", Json{{"budget", 6}}));
    feed(AgentEvent::toolResult("ads_change", Json{{"waiting_for_approval", true}}));
    feed(AgentEvent::toolStart("ads_change", Json{{"budget", 7}}));
    // The starts with budgets 6 and 7 took tool_2 and tool_3. One open step means tool_2 was
    // dropped; had it stayed, the success would have gone to it as the oldest.
    ASSERT_EQ(state.open.size(), 1u);
    feed(AgentEvent::toolResult("ads_change", Json{{"success", true}}));
    EXPECT_EQ(last<ThinkingStepEvent>()->step.stepId, "tool_3");
}

TEST_F(Mapping, MediaResultsBecomeCards) {
    struct Case {
        const char *tool;
        Json result;
        QString media;  // the media line, empty for none
    };
    // A card needs a web address or, for a rendered video, a local path. The "file:" and "blob:"
    // addresses give none, nor does a result with success false. Titles are trimmed and fall back
    // to a fixed label.
    const Case cases[] = {
        {"image_generation",
         Json{{"url", " https://x/p.png "}, {"prompt", "fox"}, {"aspect_ratio", "1:1"}, {"model", "m1"}},
         "media:image:https://x/p.png:Generated image"},
        {"image_generation", Json{{"url", "file:///p.png"}}, ""},
        {"image_generation", Json{{"success", false}, {"url", "https://x/p.png"}}, ""},
        {"render_composition", Json{{"path", "/tmp/v.mp4"}, {"durationMs", 2500}}, "media:video::Your video:local"},
        {"export_project", Json{{"url", "https://x/v.mp4"}, {"title", " Trip "}}, "media:video:https://x/v.mp4:Trip"},
        {"export_project", Json{{"url", "blob:v"}}, ""},
        {"render_composition", Json{{"success", false}, {"path", "/tmp/v.mp4"}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool);
        events.clear();
        // No start is fed first: a media card depends on the result alone, not on an open step.
        feed(AgentEvent::toolResult(c.tool, c.result));
        QString mediaLine;
        for (const auto &e : events)
            if (e->as<MediaGeneratedEvent>()) mediaLine = describe(e);
        EXPECT_EQ(mediaLine, c.media);
    }

    events.clear();
    feed(AgentEvent::toolResult("image_generation", cases[0].result));
    const MediaGeneratedEvent *image = last<MediaGeneratedEvent>();
    ASSERT_NE(image, nullptr);
    // Compared as text, so the order of the keys is checked too. The address in "takes" is the
    // trimmed one, and a single picture counts as take 0 of 1.
    EXPECT_EQ(fromStd(image->context->dump()),
              R"({"cardKind":"image-gen","prompt":"fox","references":[],"aspectRatio":"1:1","model":"m1",)"
              R"("takes":["https://x/p.png"],"takeIndex":0,"takeCount":1})");

    events.clear();
    feed(AgentEvent::toolResult("render_composition", Json{{"path", "/tmp/v.mp4"}, {"durationMs", 2500},
                                                           {"width", 1920}, {"height", 1080.5}}));
    const MediaGeneratedEvent *video = last<MediaGeneratedEvent>();
    ASSERT_NE(video, nullptr);
    // The tool reports milliseconds and the card holds seconds: 2500 becomes 2.5.
    EXPECT_EQ(video->duration, 2.5);
    EXPECT_EQ(video->localPath, "/tmp/v.mp4");
    EXPECT_EQ(video->width, 1920);
    EXPECT_FALSE(video->height.has_value()) << "only integers are sizes";
}

TEST_F(Mapping, MusicDraftsGatesAndSignInCards) {
    // The id is found inside the nested "music" object and trimmed. The card says "processing",
    // since this result only means that the track has been started.
    feed(AgentEvent::toolResult("music_generation", Json{{"music", {{"execution_id", " agent_music_7 "}}}}));
    EXPECT_EQ(describe(events[0]), "call:music_generation:processing:-:agent_music_7");
    EXPECT_EQ(events[0]->as<ToolCallEvent>()->resultPreview, QStringLiteral("Composing your track…"));
    events.clear();
    feed(AgentEvent::toolResult("music_generation", Json{{"execution_id", "other_7"}}));
    EXPECT_EQ(lines().filter("call:").size(), 0);

    events.clear();
    // The draft's fields are read from inside "data", not only from the top level of a result.
    feed(AgentEvent::toolResult("draft_post", Json{{"data", {{"draft_id", "d9"}, {"caption", "Hi"}}}}));
    EXPECT_EQ(describe(events[0]), "draft:d9");

    events.clear();
    feed(AgentEvent::toolResult("video_wait", Json{{"refused", true}}));
    EXPECT_EQ(describe(events[0]), QStringLiteral("signin:Quarnhold did not accept this computer's sign-in. Sign in "
                                                  "again to keep making the video. Nothing was lost."));

    events.clear();
    // Mixes good and odd values on purpose: a blank title, a media list with a number in it and an
    // option that is not a string.
    const Json asking{{"status", "needs_input"},
                      {"activity_id", "a1"},
                      {"needs_input",
                       {{"question", "Which cut?"}, {"title", "  "}, {"media", Json::array({Json{{"u", 1}}, 3})},
                        {"options", Json::array({"A", 2})}}}};
    feed(AgentEvent::toolResult("activity_run", asking));
    const FlowGateEvent *gate = events[0]->as<FlowGateEvent>();
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->status, "pending");
    EXPECT_EQ(gate->editor, "primary");
    EXPECT_EQ(gate->brief, "Which cut?");
    EXPECT_FALSE(gate->title.has_value());
    // Only the object is kept as media, and the bare 3 is dropped. Options are treated
    // differently: the number 2 is turned into the text "2" instead of being left out.
    EXPECT_EQ(gate->media.size(), 1);
    EXPECT_EQ(gate->options, (QStringList{"A", "2"}));
    EXPECT_EQ(gate->activityId, "a1");
    EXPECT_FALSE(gate->questionId.has_value());
    // The status alone is not enough. When "needs_input" is text and not an object, there is no
    // question to show and no gate is made.
    EXPECT_EQ(S::questionGate(Json{{"status", "needs_input"}, {"needs_input", "text"}}), nullptr);
    // The same result from another tool raises no question.
    events.clear();
    feed(AgentEvent::toolResult("bash", asking));
    EXPECT_EQ(last<FlowGateEvent>(), nullptr);

    events.clear();
    feed(AgentEvent::creditRefusal({}));
    EXPECT_EQ(joined(lines()), std::string("credits"));
}

TEST_F(Mapping, DelegatedWorkIdsAreCollectedByTool) {
    feed(AgentEvent::toolResult("task", Json{{"task_id", " t1 "}, {"job_id", "j0"}}));
    feed(AgentEvent::toolResult("code", Json{{"job_id", "j1"}}));
    feed(AgentEvent::toolResult("bash", Json{{"task_id", "t2"}}));
    // Which field is read depends on the tool: "task" gives its trimmed task id and its job id is
    // ignored, "code" gives a job id, and ids in a bash result are not collected.
    EXPECT_EQ(turn.taskIds, QSet<QString>{"t1"});
    EXPECT_EQ(turn.jobIds, QSet<QString>{"j1"});
}

TEST_F(Mapping, SinksAndDelegatedStepsKeepTheirNumbers) {
    // These two are static and get only the callback, so reasoning and progress lines cannot
    // change the turn's answer or use up a step number.
    S::_onReasoning("hmm", push);
    S::_onProgress("50%", push);
    DelegateStep step{"ds_1", "Reading files", std::nullopt, DelegateStepState::waiting};
    service->_onDelegated(step, push);
    feed(AgentEvent::toolStart("read", Json::object()));
    // Carries the same id as the first report, so the service finds number 1 again although the
    // read has taken 2 in between. The unknown "ds_2" then gets the next free number, 3.
    service->_onDelegated(step.copyWith("Read 3 files", DelegateStepState::done, QStringLiteral("a\nb")), push);
    service->_onDelegated(DelegateStep{"ds_2", "Broke", std::nullopt, DelegateStepState::failed}, push);
    EXPECT_EQ(joined(lines()), joined(QStringList{"reasoning:hmm", "status:50%", "step:1:delegate_ds_1:delegate:running:Reading files",
                                    "step:2:tool_2:read:running:" + S::_label("read"),
                                    "step:1:delegate_ds_1:delegate:completed:Read 3 files",
                                    "step:3:delegate_ds_2:delegate:failed:Broke"}));
    EXPECT_EQ(last<ThinkingStepEvent>()->step.details, "");
    // Index 4 is the finished "ds_1" step, after the reasoning line, the status line, its first
    // report and the read. The details are the text passed along with the copy; "ds_2" had none
    // and shows an empty string.
    EXPECT_EQ(events[4]->as<ThinkingStepEvent>()->step.details, "a\nb");
}

} // namespace
