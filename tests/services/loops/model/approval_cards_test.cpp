/*
 * Checks how approval events become cards and how those cards join the stored ones. An event's
 * review id prefix, widget type, status and stage give it a kind and a verdict; toLoop words the
 * text, note, assignee and run, and merge settles which events get a card of their own. The tests
 * start from a nearly empty event, set the fields they examine and compare exact strings, so the
 * wording itself is fixed here. They share a fixture whose manual clock stands at noon on 1 March
 * 2026.
 */
#include <gtest/gtest.h>
#include "fake_activity_contract.h"
#include "registered.h"

#include "services/loops/model/approval_cards.h"
#include "services/loops/model/loop.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"

using namespace qh;

namespace {

// Sets the two ids and leaves the rest at the defaults of ApprovalEvent. The merge test relies on
// the default status not counting as in flight, since its plain events are expected to get cards.
ApprovalEvent approvalEventOf(const QString &id, const QString &reviewId = QString()) {
    ApprovalEvent e;
    e.eventId = id;
    e.reviewId = reviewId;
    return e;
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a verdict is added. The empty string after it matches no row of the tables.
QString verdictName(ApprovalCards::Verdict v) {
    switch (v) {
    case ApprovalCards::Verdict::decide: return QStringLiteral("decide");
    case ApprovalCards::Verdict::suggest: return QStringLiteral("suggest");
    case ApprovalCards::Verdict::inFlight: return QStringLiteral("inFlight");
    }
    return {};
}

QStringList idsOf(const QList<Loop> &cards) {
    QStringList out;
    for (const Loop &c : cards) out << c.id;
    return out;
}

class SyntheticApprovalCards : public ::testing::Test {
protected:
    void SetUp() override {
        // A QDateTime built without a zone is local time, so it is noon wherever the test runs.
        clock.setNow(platform::Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 1), QTime(12, 0))));
        platform::Clock::setCurrent(&clock);
    }
    void TearDown() override {
        // The clock is registered by address and belongs to the fixture, so it has to be taken out
        // here, before the fixture is destroyed.
        platform::Clock::setCurrent(nullptr);
    }
    platform::ManualClock clock;
};

} // namespace

TEST_F(SyntheticApprovalCards, KindVerdictAndPostApproval) {
    struct Row {
        const char *reviewId;
        const char *widgetType;
        bool agentDecision;
        std::optional<QString> approvalKind;
        const char *status;
        std::optional<QString> stage;
        const char *kind;
        const char *verdict;
        bool post;
    };
    // The rows fix which field wins. Case is ignored in the prefix, so GATE-1 is a gate and Intr-9
    // an intr. The row with an approvalKind is a gate in spite of its draft- prefix, a
    // contentSuggestion is an idea whatever its id, and an agent decision on buttons without a
    // gate prefix is a question. story-reminder-5 is a draft although story-5 is a story.
    const std::vector<Row> rows = {
        {"GATE-1", "buttons", true, std::nullopt, "pending", std::nullopt, "gate", "decide", false},
        {"draft-1", "approval", true, QString("whatsapp_send"), "pending", std::nullopt, "gate", "decide", false},
        {"intr-1", "buttons", true, std::nullopt, " Generating ", std::nullopt, "question", "inFlight", false},
        {"draft-2", "contentSuggestion", false, std::nullopt, "pending", std::nullopt, "idea", "suggest", false},
        {"x", "contentSuggestion", false, std::nullopt, "generating", std::nullopt, "idea", "inFlight", false},
        {"x", "contentSuggestion", false, std::nullopt, "generating", QString(" Review "), "idea", "decide", false},
        {"x", "contentSuggestion", false, std::nullopt, "pending", QString("storyboarding"), "idea", "decide", false},
        {"x", "contentSuggestion", false, std::nullopt, "pending", QString("generating"), "idea", "inFlight", false},
        {"Intr-9", "approval", false, std::nullopt, "pending", std::nullopt, "intr", "decide", false},
        {"story-5", "approval", false, std::nullopt, "pending", std::nullopt, "story", "decide", false},
        {"story-reminder-5", "approval", false, std::nullopt, "pending", std::nullopt, "draft", "decide", false},
        {"idea-3", "approval", false, std::nullopt, "pending", std::nullopt, "idea", "suggest", false},
        {"draft-7", "approval", false, std::nullopt, "pending", std::nullopt, "draft", "decide", true},
        // The post-approval prefix is compared as stored.
        {"DRAFT-7", "approval", false, std::nullopt, "pending", std::nullopt, "draft", "decide", false},
        {"jou-1", "approval", false, std::nullopt, "generating", std::nullopt, "draft", "inFlight", false},
    };
    for (const Row &r : rows) {
        ApprovalEvent e = approvalEventOf("e", r.reviewId);
        e.widgetType = r.widgetType;
        e.agentDecision = r.agentDecision;
        e.config.approvalKind = r.approvalKind;
        e.status = r.status;
        e.config.stage = r.stage;
        SCOPED_TRACE(r.reviewId);
        EXPECT_EQ(ApprovalCards::_kindOf(e), r.kind);
        // For an idea the stage is read ahead of the status: generating with the stage " Review "
        // gives decide, while pending with the stage generating gives inFlight. Both fields are
        // trimmed and compared without case.
        EXPECT_EQ(verdictName(ApprovalCards::_verdictFor(e)), r.verdict);
        // The draft- prefix is not enough by itself: draft-1, which carries an approvalKind, and
        // draft-2, a contentSuggestion, are not post approvals.
        EXPECT_EQ(ApprovalCards::isPostApproval(e), r.post);
    }
}

TEST_F(SyntheticApprovalCards, AQuestionBecomesACommittedCardWithItsRun) {
    ApprovalEvent e = approvalEventOf("ev1", "q-1");
    e.agentDecision = true;
    e.widgetType = "buttons";
    e.title = "Which cut do you prefer?";
    e.body = "Review social post: The second one is shorter";
    e.description = "  Pick a cut ";
    e.sourceAgent = "video";
    e.avatarId = " av1 ";
    e.avatarName = "Mia";
    // The last three digits are microseconds. asked_at is cut to .123Z, while card.createdAt keeps
    // the full value.
    e.createdAt = platform::Timestamp::fromMicros(1'772'000'000'123'456);
    e.config.conversationId = " c_video_1 ";
    e.config.editorUrl = " https://app.test/studio/p1 ";
    e.config.projectId = "p1";
    // A blank agent id counts as none: it becomes neither the assignee nor an agent_id in the run.
    e.config.agentId = "  ";
    e.config.mediaType = "Video";
    e.cardContext = {{"content_title", "Spring"}};

    const Loop card = ApprovalCards::toLoop(e);
    EXPECT_EQ(card.id, "ar_ev1");
    EXPECT_TRUE(card.isVirtual());
    EXPECT_EQ(card.text, "Which cut do you prefer?");
    // The body loses its "Review social post: " lead and becomes the note, while the description
    // goes, trimmed, into the run's needs line.
    EXPECT_EQ(card.note, "The second one is shorter");
    EXPECT_EQ(card.kind, "create");
    EXPECT_EQ(card.state, "committed");
    EXPECT_EQ(card.origin, "pipeline");
    // Made of the kind and the event id. merge uses a stored card's source_ref of this form to
    // find the event it belongs to, so the form must not change on one side alone.
    EXPECT_EQ(card.sourceRef, "question:ev1");
    EXPECT_EQ(card.approvalKind(), "question");
    EXPECT_EQ(card.approvalEventId(), "ev1");
    EXPECT_EQ(card.conversationId, "c_video_1");
    EXPECT_EQ(card.createdAt, e.createdAt);
    EXPECT_EQ(card.assignee, "video");  // no agent named: by the media type
    EXPECT_EQ(card.avatarId, "av1");
    EXPECT_EQ(card.mediaType, "video");
    EXPECT_EQ(json::string(card.context, "content_title"), "Spring");
    EXPECT_EQ(json::string(card.context, "sender_agent_id"), "video");
    EXPECT_FALSE(card.hasTime);
    EXPECT_FALSE(card.filed);
    EXPECT_FALSE(card.system);
    EXPECT_FALSE(card.dueAt);
    EXPECT_TRUE(card.steps.isEmpty());

    ASSERT_TRUE(card.run);
    // The whole object is compared, so an extra key fails as well: a question has no post_card or
    // idea_stage, and the blank agent leaves no agent_id.
    const Json expected = {{"status", "needs_input"},
                           {"asked_at", "2026-02-25T06:13:20.123Z"},
                           {"needs", "Pick a cut"},
                           {"conversation_id", "c_video_1"},
                           {"editor_url", "https://app.test/studio/p1"},
                           {"project_id", "p1"}};
    EXPECT_EQ(*card.run, expected) << card.run->dump();
    EXPECT_TRUE(card.runNeedsDecision());
    EXPECT_EQ(card.runEditorUrl(), "https://app.test/studio/p1");

    // Without a description the needs line falls back to a fixed sentence, and without a creation
    // time asked_at is left out instead of being written as null or empty.
    e.description.clear();
    e.createdAt.reset();
    const Loop bare = ApprovalCards::toLoop(e);
    EXPECT_EQ(json::string(*bare.run, "needs"), "Answer the agent question");
    EXPECT_FALSE(bare.run->contains("asked_at"));
}

TEST_F(SyntheticApprovalCards, IdeasByStageAndStatus) {
    ApprovalEvent e = approvalEventOf("i1", "idea-1");
    e.widgetType = "contentSuggestion";
    e.config.hook = "  Ten ways to brew  ";
    e.status = "generating";
    // Generating with no stage means the idea is still in flight, and merge gives it no card at
    // all.
    EXPECT_TRUE(ApprovalCards::merge({}, {e}).isEmpty());

    // The status is still generating here; setting the stage is enough to bring the card onto the
    // board.
    e.config.stage = "Review";
    const QList<Loop> review = ApprovalCards::merge({}, {e});
    ASSERT_EQ(review.size(), 1);
    EXPECT_EQ(review[0].state, "committed");
    EXPECT_EQ(review[0].text, "Ten ways to brew");
    EXPECT_EQ(json::string(*review[0].run, "idea_stage"), "review");
    EXPECT_EQ(json::string(*review[0].run, "needs"), "Ready — review and publish");

    e.config.stage = "storyboarding";
    EXPECT_EQ(json::string(*ApprovalCards::toLoop(e).run, "needs"), "Storyboard the shots");

    e.config.stage.reset();
    e.status = "pending";
    const QList<Loop> suggested = ApprovalCards::merge({}, {e});
    ASSERT_EQ(suggested.size(), 1);
    // A suggested idea is a proposal and not a request, so it carries no run that could ask for a
    // decision.
    EXPECT_EQ(suggested[0].state, "proposed");
    EXPECT_FALSE(suggested[0].run);
}

TEST_F(SyntheticApprovalCards, PostApprovalsWithAndWithoutTheirDraft) {
    ApprovalEvent e = approvalEventOf("p1", "draft-9");
    e.title = "Spring launch";
    e.description = "  ";
    e.body = "Review social post: Launch day\nmore";
    e.avatarName = "Mia";
    e.selectedPlatforms = {"ig", "youtube"};

    const Json draft = {{"title", "Video by Mia"},
                        {"content", "  First line of the post\nSecond line  "},
                        {"avatarName", " Mia Stone "},
                        {"platforms", Json::array({"x", "Quarnhold"})},
                        {"placement", "feed"},
                        {"scheduled_time", "2026-03-03T09:05:00"}};
    const QList<Loop> withDraft = ApprovalCards::merge({}, {e}, Json{{"draft-9", draft}});
    ASSERT_EQ(withDraft.size(), 1);
    const Loop &c = withDraft[0];
    // The draft's own title is passed over here. The text is the first line of its trimmed
    // content, and the note is that content in full.
    EXPECT_EQ(c.text, "First line of the post");
    EXPECT_EQ(c.note, "First line of the post\nSecond line");
    EXPECT_EQ(c.sourceRef, "draft:p1");
    EXPECT_EQ(c.run->value("post_card", false), true);
    // The draft's platforms replace the event's. The run keeps them as the draft spells and orders
    // them, while the needs line uses display names in an order of its own.
    EXPECT_EQ((*c.run)["post_platforms"], Json::array({"x", "Quarnhold"}));
    // The draft's avatar name is trimmed and wins over the event's. Its scheduled time has no zone
    // and is shown with the same clock reading, 09:05 as 9:05 AM.
    EXPECT_EQ(json::string(*c.run, "needs"), "Mia Stone · Quarnhold, X · Tue 3 Mar, 9:05 AM");

    // The activity light's snapshot passes no drafts.
    const Loop bare = ApprovalCards::toLoop(e);
    EXPECT_EQ(bare.text, "Spring launch");
    EXPECT_EQ((*bare.run)["post_platforms"], Json::array({"ig", "youtube"}));
    // With no draft the event supplies the name and the platforms: ig and youtube are shown as
    // Instagram and YouTube, again in display order, and the missing time is put in words.
    EXPECT_EQ(json::string(*bare.run, "needs"), "Mia · YouTube, Instagram · No time set");
    EXPECT_EQ(bare.note, "Launch day\nmore");
    // On a post approval this stock title gives way to the first line of the body, once its lead
    // is removed.
    e.title = "Action Required";
    EXPECT_EQ(ApprovalCards::toLoop(e).text, "Launch day");

    // Same prefix in capitals: no post approval.
    e.reviewId = "DRAFT-9";
    const Loop plain = ApprovalCards::toLoop(e);
    EXPECT_EQ(json::string(*plain.run, "needs"), "Review and publish");
    EXPECT_FALSE(plain.run->contains("post_card"));
    // The stock title stays as the text here, because its replacement belongs to post approvals
    // and this event is no longer one.
    EXPECT_EQ(plain.text, "Action Required");
}

TEST_F(SyntheticApprovalCards, NeedsLinesByKind) {
    struct Row {
        const char *reviewId;
        std::optional<QString> approvalKind;
        std::optional<QString> interaction;
        const char *description;
        const char *lastError;
        const char *needs;
    };
    // A gate rewords a reason it knows, shows an unknown one as it stands and asks a general
    // question when the reason is blank. A last error takes the place of the description. The
    // interaction type is trimmed and read without case, so " DM " asks about a DM, and an unknown
    // type such as poke gets the general interaction question.
    const std::vector<Row> rows = {
        {"gate-1", std::nullopt, std::nullopt, "Publishing needs approval for x", "", "Publishing always waits for your OK."},
        {"gate-1", std::nullopt, std::nullopt, "  ", "", "Approve this step?"},
        {"r1", QString("paid"), std::nullopt, "odd reason", "", "odd reason"},
        {"gate-1", std::nullopt, std::nullopt, "x", " boom ", "Last attempt failed — tap to retry"},
        {"intr-1", std::nullopt, QString(" DM "), "", "", "Send this DM?"},
        {"intr-1", std::nullopt, QString("comment"), "", "", "Post this comment?"},
        {"intr-1", std::nullopt, QString("like"), "", "", "Like this post?"},
        {"intr-1", std::nullopt, QString("repost"), "", "", "Repost this?"},
        {"intr-1", std::nullopt, QString("follow"), "", "", "Follow them?"},
        {"intr-1", std::nullopt, QString("poke"), "", "", "Approve this interaction?"},
        {"story-1", std::nullopt, std::nullopt, "", "", "Review this journal entry"},
        {"jou-1", std::nullopt, std::nullopt, "", "", "Review and publish"},
    };
    for (const Row &r : rows) {
        ApprovalEvent e = approvalEventOf("e", r.reviewId);
        e.config.approvalKind = r.approvalKind;
        e.config.interactionType = r.interaction;
        e.description = r.description;
        e.lastError = r.lastError;
        SCOPED_TRACE(r.needs);
        EXPECT_EQ(ApprovalCards::_needsLine(e, std::nullopt), r.needs);
    }
}

TEST_F(SyntheticApprovalCards, InteractionsBelongToTheAvatar) {
    ApprovalEvent e = approvalEventOf("n1", "intr-4");
    e.avatarId = "av7";
    e.config.agentId = "social";
    e.title = "  ";
    e.body = "";
    const Loop card = ApprovalCards::toLoop(e);
    EXPECT_EQ(card.kind, "voice");
    // An interaction goes to the avatar even when the event names an agent; the agent is still
    // kept in the run's agent_id.
    EXPECT_EQ(card.assignee, "av7");
    EXPECT_EQ(card.text, "An interaction is waiting");
    EXPECT_EQ(json::string(*card.run, "agent_id"), "social");

    struct Row {
        const char *reviewId;
        std::optional<QString> agent, format, mediaType, contentType;
        const char *avatar;
        std::optional<QString> assignee;
    };
    // A journal entry does not take its named agent and, with a blank avatar, has no assignee. For
    // a draft the named agent wins over the format. Otherwise the media fields choose the agent,
    // without regard to case, and a carousel goes to image. gif and text lead to no agent, so
    // another field or, in the end, the trimmed avatar decides. When nothing is left the assignee
    // is absent, not an empty string.
    const std::vector<Row> rows = {
        {"story-1", QString("agent"), std::nullopt, std::nullopt, std::nullopt, " ", std::nullopt},
        {"draft-1", QString(" agent "), QString("video"), std::nullopt, std::nullopt, "av", QString("agent")},
        {"draft-1", std::nullopt, QString("gif"), QString(" MUSIC "), std::nullopt, "av", QString("music")},
        {"draft-1", std::nullopt, std::nullopt, std::nullopt, QString("carousel"), "av", QString("image")},
        {"draft-1", std::nullopt, std::nullopt, std::nullopt, QString("image"), "av", QString("image")},
        {"draft-1", std::nullopt, QString("text"), std::nullopt, std::nullopt, " av ", QString("av")},
        {"draft-1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "", std::nullopt},
    };
    for (const Row &r : rows) {
        ApprovalEvent x = approvalEventOf("e", r.reviewId);
        x.config.agentId = r.agent;
        x.config.format = r.format;
        x.config.mediaType = r.mediaType;
        x.config.contentType = r.contentType;
        x.avatarId = r.avatar;
        EXPECT_EQ(ApprovalCards::toLoop(x).assignee, r.assignee) << r.reviewId << " " << r.avatar;
    }
}

TEST_F(SyntheticApprovalCards, TextAndNoteCutsAndFallbacks) {
    ApprovalEvent e = approvalEventOf("t1", "gate-2");
    // The title has 317 characters: 17 up to the bracket and 300 x. The cut at 280 leaves 263 x,
    // and the new wording has 18 characters up to the bracket, so the text ends at 281. The limit
    // therefore holds for the title and not for the worded text; wording first would leave 262 x.
    e.title = QStringLiteral("Run img_generate(") + QString(300, QLatin1Char('x'));
    const QString text = ApprovalCards::toLoop(e).text;
    // Cut to 280 first, then worded: the tool name is replaced inside the cut text.
    EXPECT_EQ(text, QStringLiteral("Generate an image(") + QString(280 - 17, QLatin1Char('x')));

    // A body equal to the title would say the same thing twice, so the note is taken from the
    // description and cut to 2000 characters.
    e.title = "Same";
    e.body = "Same";
    e.description = QString(2500, QLatin1Char('d'));
    const Loop card = ApprovalCards::toLoop(e);
    EXPECT_EQ(card.note, QString(2000, QLatin1Char('d')));

    e.description = "Same";
    // Body and description now both repeat the title, which leaves the note empty.
    EXPECT_EQ(ApprovalCards::toLoop(e).note, "");

    // With no title and no body, the text is chosen by kind, and a prefix that belongs to none of
    // these kinds gets the general sentence.
    for (const auto &[review, words] : std::vector<std::pair<QString, QString>>{
             {"intr-1", "An interaction is waiting"}, {"story-1", "A journal entry is waiting"},
             {"idea-1", "An idea is waiting"}, {"x-1", "Something is waiting for you"}}) {
        ApprovalEvent blank = approvalEventOf("b", review);
        blank.title = "";
        EXPECT_EQ(ApprovalCards::toLoop(blank).text, words);
    }
}

TEST_F(SyntheticApprovalCards, MergeJoinsStoredCardsAndPendingEvents) {
    ApprovalEvent mirrored = approvalEventOf("e1", "jou-1");
    mirrored.sourceAgent = "writer";
    mirrored.cardContext = {{"content_title", "From the event"}};
    ApprovalEvent duplicate = approvalEventOf("e2", "jou-2");
    duplicate.title = "first";
    ApprovalEvent duplicateLater = approvalEventOf("e2", "jou-2");
    duplicateLater.title = "second";
    // Spaces alone do not make an id, so this event gets no card. The id " e3 " below is accepted,
    // and its spaces are kept in the card id "ar_ e3 ".
    const ApprovalEvent blankId = approvalEventOf("   ", "jou-3");
    ApprovalEvent spaced = approvalEventOf(" e3 ", "jou-4");
    const ApprovalEvent answerable = approvalEventOf("e4", "jou-5");
    const ApprovalEvent queued = approvalEventOf("e5", "jou-6");
    const ApprovalEvent reminder = approvalEventOf("e6", "Story-Reminder-1");
    ApprovalEvent generating = approvalEventOf("e7", "jou-7");
    generating.status = "generating";

    // The source_ref draft:e1 makes this the stored card of event e1, so the event lends it
    // context and gets no second card.
    const Loop mirror = Loop::fromFirestore(
        "lp_a", {{"source_ref", "draft:e1"}, {"context", {{"content_title", "Stored"}, {"series_title", "S1"}}}});
    // Both gates below share this run, which leaves their state as the difference that matters.
    // The id " e4 " is trimmed before it is matched.
    const Json approvalRun = {{"status", "needs_input"},
                              {"needs_kind", "approval"},
                              {"asked_options", Json::array({"Yes", "No"})},
                              {"needs_event_id", " e4 "}};
    const Loop openGate = Loop::fromFirestore("lp_b", {{"state", "committed"}, {"run", approvalRun}});
    const Loop doneGate = Loop::fromFirestore("lp_c", {{"state", "done"}, {"run", approvalRun}});
    // Event e5 sits among the run's pending questions and not in needs_event_id, and it must be
    // found there as well. The entry 3 is not an object and is passed over.
    const Loop asking = Loop::fromFirestore(
        "lp_d", {{"state", "proposed"},
                 {"run", {{"status", "needs_input"}, {"pending_questions", Json::array({{{"needs_event_id", " e5 "}}, 3})}}}});

    // Held in an optional so that reset() can end the registration partway through the test. While
    // it stands, the reader's prefix keeps the Story-Reminder-1 event off the board in spite of
    // its capitals.
    std::optional<test::Registered<ActivityContractReader>> contract;
    contract.emplace(std::make_shared<test::FakeActivityContract>(QHash<QString, QString>{}, "story-reminder-"));
    // Nine events add two cards. e1, e4 and e5 are covered by stored cards, e6 is off the board,
    // e7 is in flight, one id is blank, and the second e2 repeats the first. Stored cards come
    // first and keep their order.
    const QList<Loop> merged = ApprovalCards::merge(
        {mirror, openGate, doneGate, asking},
        {mirrored, duplicate, duplicateLater, blankId, spaced, answerable, queued, reminder, generating});
    EXPECT_EQ(idsOf(merged), (QStringList{"lp_a", "lp_b", "lp_c", "lp_d", "ar_e2", "ar_ e3 "}));

    // The mirrored card takes the event's context ahead of its own, and keeps the rest.
    EXPECT_EQ(json::string(merged[0].context, "content_title"), "From the event");
    EXPECT_EQ(json::string(merged[0].context, "series_title"), "S1");
    EXPECT_EQ(json::string(merged[0].context, "sender_agent_id"), "writer");
    EXPECT_EQ(merged[0].sourceRef, "draft:e1");
    // Two events with one id give one card, built from the first.
    EXPECT_EQ(merged[4].text, "first");

    // A done card waiting on the same approval does not hide the event.
    const QList<Loop> onlyDone = ApprovalCards::merge({doneGate}, {answerable});
    EXPECT_EQ(idsOf(onlyDone), (QStringList{"lp_c", "ar_e4"}));

    // Without the contract's reading nothing is off the board.
    contract.reset();
    EXPECT_EQ(idsOf(ApprovalCards::merge({}, {reminder})), QStringList{"ar_e6"});
}

TEST_F(SyntheticApprovalCards, StoredCardsReadTheirQueuedEventsAndDisplayContext) {
    const Loop asking = Loop::fromFirestore(
        "lp", {{"origin", "chat"},
               {"avatar_id", "av1"},
               {"run", {{"status", "needs_input"},
                        {"pending_questions", Json::array({{{"needs_event_id", " q1 "}}, {{"needs_event_id", ""}}, {{"x", 1}},
                                                           {{"needs_event_id", 42}}})}}}});
    // Four entries give two ids: " q1 " is trimmed, the number 42 is read as text, and the empty
    // and missing ids are skipped.
    EXPECT_EQ(asking.runQueuedEventIds(), (QStringList{"q1", "42"}));
    const Loop running = Loop::fromFirestore(
        "lp", {{"run", {{"status", "running"}, {"pending_questions", Json::array({{{"needs_event_id", "q1"}}})}}}});
    // A list left over on a run that is working again asks for nothing, so its ids are not
    // reported and cannot hide an event from the board.
    EXPECT_TRUE(running.runQueuedEventIds().isEmpty());

    Loop made;
    made.context = {{"content_title", "Mine"}};
    made.avatarId = "av1";
    made.agentTask = Json{{"series_title", "Show"}};
    made.run = Json{{"agent_id", "video"}};
    made.origin = "manual";
    // The display context is gathered from several fields: content_title from the card's own
    // context, the avatars entry from avatarId and series_title from the agent's task.
    const Json shown = made.displayContext();
    EXPECT_EQ(json::string(shown, "content_title"), "Mine");
    EXPECT_EQ(shown.value("avatars", Json()), Json::array({{{"id", "av1"}}}));
    EXPECT_FALSE(shown.contains("sender_agent_id"));  // the person made it
    // With the origin changed and nothing else, the run's agent appears as the sender. shown was
    // taken before this line, so the last check still reads the manual card.
    made.origin = "pipeline";
    EXPECT_EQ(json::string(made.displayContext(), "sender_agent_id"), "video");
    EXPECT_EQ(json::string(shown, "series_title"), "Show");
}
