/*
 * Checks how a gate's JSON becomes a RequestModel, and how a publish call becomes an
 * ApprovalPreview. GateRequestTest feeds small JSON objects to RequestFrom::gate with a fixed
 * time, then compares title, buttons, state and body. PreviewTest builds on it and also starts a
 * cloud project, whose bucket and object host match the media links in its test. Contract words
 * are installed before each test body, and the cloud project lives exactly as long as its fixture
 * object.
 */
#include <gtest/gtest.h>

#include "features/requests/contract_words.h"
#include "services/requests/approval_preview.h"
#include "services/requests/request_from.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "temp_home.h"

using namespace qh;

namespace {

class GateRequestTest : public ::testing::Test {
protected:
    // Runs before each test body, in PreviewTest too, which inherits it; a subclass that overrides
    // SetUp has to call this one.
    void SetUp() override { test::installContractWords(); }
    // A fixed clock passed into the code under test, so expiry results don't depend on when the
    // suite runs. It has no milliseconds, which matters for iso().
    const QDateTime now = QDateTime(QDate(2026, 3, 5), QTime(12, 0));
    // Passes no edited text and no open-work link; the screenplay case calls RequestFrom::gate
    // directly because it needs both.
    RequestModel gate(Json g) const { return RequestFrom::gate(g, std::nullopt, now); }
    // Flattens each button to label=id/role, with a trailing * when it stands for the user's own
    // words. "Not now=cancel/decline" thus checks wording, answer id, role and order in one
    // comparison.
    static QStringList labels(const RequestModel &r) {
        QStringList out;
        for (const auto &b : r.buttons) out << b.label + "=" + b.id + "/" + nameOf(b.role) + (b.ownWords ? "*" : "");
        return out;
    }
    // ISODate writes whole seconds, so a time made from now survives the trip through text
    // unchanged and can be compared for equality with now.addSecs(secs).
    std::string iso(int secs) const { return now.addSecs(secs).toString(Qt::ISODate).toStdString(); }
};

TEST_F(GateRequestTest, ApprovalGates) {
    // Both ids are given on purpose: approvalId becomes id and sourceId, while eventId goes to
    // needsEventId. The padded brief must come back trimmed as the reason.
    const RequestModel r = gate({{"status", "pending"}, {"approvalId", "ap1"}, {"eventId", "ev1"}, {"brief", " why "},
                                 {"expiresAt", iso(600)}});
    EXPECT_EQ(r.kind, RequestKind::approval);
    EXPECT_EQ(r.title, "Allow this step?");
    EXPECT_EQ(labels(r), (QStringList{"Do it=Do it/primary", "Not now=Not now/decline"}));
    EXPECT_EQ(r.reason, "why");
    EXPECT_EQ(r.lapsesAt, now.addSecs(600));
    EXPECT_EQ(r.id, "ap1");
    EXPECT_EQ(r.sourceId, "ap1");
    EXPECT_EQ(r.needsEventId, "ev1");
    // No footnote at all differs from the empty footnote expected below: an empty optional does
    // not compare equal to "".
    EXPECT_FALSE(r.footnote.has_value());

    // This gate has no eventId, so the model carries a notice. The given title also replaces the
    // default "Allow this step?".
    const RequestModel sp = gate({{"status", "pending"}, {"approvalId", "sp_0123abcd"}, {"title", "Keep posting?"}});
    EXPECT_EQ(sp.title, "Keep posting?");
    EXPECT_EQ(sp.footnote, "");
    EXPECT_EQ(sp.notice, "Answer on your computer or phone.");  // nothing here can answer it
}

TEST_F(GateRequestTest, ReviewAndQuestionGates) {
    // Two briefs are present: the gate's own comes first in the body, then the one nested under
    // review, which carries the extra true flag.
    const RequestModel review = gate({{"status", "pending"}, {"flow", "editor-review"}, {"editor", "studio"}, {"eventId", "e"},
                                      {"brief", "Cut 2"}, {"review", {{"flow", ""}, {"brief", "scene 1"}}}});
    EXPECT_EQ(review.kind, RequestKind::review);
    EXPECT_EQ(review.title, "Approve the video work?");
    // Label and id differ for the second button: the user reads "Ask for changes", but the answer
    // sent is "Request changes".
    EXPECT_EQ(labels(review), (QStringList{"Approve=Approve/primary", "Ask for changes=Request changes/decline"}));
    EXPECT_EQ(review.things, (QList<RequestThing>{RequestText{"Cut 2"}, RequestText{"scene 1", true}}));
    EXPECT_FALSE(review.typed);

    // With three options the first is primary and the others are plain options. The last one
    // announces typed words, so it alone gets the * mark; its curly apostrophe must be recognised.
    const RequestModel three = gate({{"status", "pending"}, {"flow", "editor-review"}, {"kind", "question"}, {"eventId", "e"},
                                     {"options", {"Blue", "Red", "I\u2019ll paste it"}}});
    EXPECT_EQ(three.kind, RequestKind::question);
    EXPECT_EQ(labels(three), (QStringList{"Blue=Blue/primary", "Red=Red/option", "I\u2019ll paste it=I\u2019ll paste it/option*"}));
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(three.typed);
    EXPECT_EQ(three.typed->hint, "\u2026or tell it what to do");
    // With exactly two options the second turns into the decline button, unlike "Red" in the
    // three-option case above.
    const RequestModel two = gate({{"status", "pending"}, {"flow", "editor-review"}, {"kind", "question"}, {"eventId", "e"},
                                   {"options", {"Blue", "Red"}}});
    EXPECT_EQ(two.buttons[1].role, RequestButtonRole::decline);

    // A 200-character brief is too long for a title, so the title falls back to the kind's label
    // and headline() finds the brief in the body instead.
    const RequestModel long_ = gate({{"status", "pending"}, {"flow", "editor-review"}, {"kind", "question"}, {"eventId", "e"},
                                     {"brief", std::string(200, 'b')}});
    EXPECT_EQ(long_.title, "Has a question");
    EXPECT_EQ(Requests::headline(long_), QString(200, 'b'));

    // Only a brief that became the title leaves the body; one that merely matches a given title stays.
    const RequestModel short_ = gate({{"status", "pending"}, {"flow", "editor-review"}, {"kind", "question"}, {"eventId", "e"},
                                      {"brief", "Which cut?"}});
    EXPECT_EQ(short_.title, "Which cut?");
    EXPECT_TRUE(short_.things.isEmpty());
    const RequestModel same = gate({{"status", "pending"}, {"flow", "editor-review"}, {"kind", "question"}, {"eventId", "e"},
                                    {"title", "Which cut?"}, {"brief", "Which cut?"}});
    EXPECT_EQ(same.things, (QList<RequestThing>{RequestText{"Which cut?"}}));
}

TEST_F(GateRequestTest, States) {
    // The expiry is checked against resolved as well as pending: one second past gives lapsed, a
    // minute ahead gives elsewhere. An expiry equal to now already counts as lapsed, and an object
    // without a status is treated as answered elsewhere.
    const std::tuple<Json, RequestState> cases[] = {
        {{{"status", "resolved"}, {"expiresAt", iso(-1)}}, RequestState::lapsed},
        {{{"status", "resolved"}, {"expiresAt", iso(60)}}, RequestState::elsewhere},
        {Json::object(), RequestState::elsewhere},
        {{{"status", "pending"}, {"expiresAt", iso(0)}}, RequestState::lapsed},
        {{{"status", "loading"}}, RequestState::sending},
        {{{"status", "approved"}}, RequestState::answered},
        {{{"status", "error"}}, RequestState::undelivered},
        {{{"status", "stopped"}}, RequestState::stopped},
    };
    // The dumped JSON names the failing row, since all rows share this one line.
    for (const auto &[g, state] : cases) EXPECT_EQ(RequestFrom::gateState(g, now), state) << g.dump();
}

TEST_F(GateRequestTest, AnsweredQuestionQuotesALongFreeAnswer) {
    // Forty characters exceed the 32 kept in answer, which ends in an ellipsis. quotedAnswer keeps
    // all forty between curly quotes, so nothing the user wrote is lost.
    const std::string forty(40, 'q');
    const RequestModel r = gate({{"status", "approved"}, {"flow", "editor-review"}, {"kind", "question"}, {"eventId", "e"},
                                 {"options", {"A", "B"}}, {"selected_option", forty}});
    EXPECT_EQ(r.answer, QString(32, 'q') + QChar(0x2026));
    EXPECT_EQ(r.quotedAnswer, QChar(0x201C) + QString(40, 'q') + QChar(0x201D));
    // A pending question without an eventId gets its own closing notice, not the "computer or
    // phone" one that approvals and plans show.
    const RequestModel closed = gate({{"status", "pending"}, {"flow", "editor-review"}, {"kind", "question"}});
    EXPECT_EQ(closed.notice, "Closed before it was answered.");
}

TEST_F(GateRequestTest, StartOfFlowGates) {
    // Publish gates use the fixed ids approve and cancel rather than repeating the label as the
    // id, and the brief is shown under a "Brief" label.
    const RequestModel publish = gate({{"status", "pending"}, {"flow", "publish"}, {"eventId", "e"}, {"brief", "Post A"}});
    EXPECT_EQ(publish.title, "Publish this post?");
    EXPECT_EQ(labels(publish), (QStringList{"Publish=approve/primary", "Not now=cancel/decline"}));
    EXPECT_EQ(publish.footnote, "");
    ASSERT_EQ(publish.things.size(), 1);
    EXPECT_EQ(std::get<RequestWords>(publish.things[0]).label, "Brief");

    // After an error the first button becomes a retry, and the error text is carried through to
    // the model.
    const RequestModel failed = gate({{"status", "error"}, {"flow", "publish"}, {"eventId", "e"}, {"error", "boom"}});
    EXPECT_EQ(labels(failed).front(), "Try again=retry/primary");
    EXPECT_EQ(failed.error, "boom");

    // The edited text replaces the brief from the JSON. With neither approvalId nor eventId, the
    // id comes from activityId.
    const RequestModel screenplay = RequestFrom::gate({{"status", "approved"}, {"flow", "screenplay"}, {"activityId", "a"},
                                                      {"brief", " INT. DAY "}},
                                                     QStringLiteral("edited"), now, RequestFrom::OpenWork{"https://x.example", "Open"});
    EXPECT_EQ(screenplay.answer, "Approve and create");
    EXPECT_EQ(screenplay.things, (QList<RequestThing>{RequestText{"edited", true}}));
    // The open-work link is appended last and with the quiet role, so it doesn't compete with the
    // answer buttons.
    EXPECT_EQ(labels(screenplay).back(), "Open=open-work/quiet");
    EXPECT_EQ(screenplay.id, "a");

    EXPECT_EQ(gate({{"status", "pending"}, {"flow", "video"}}).title, "Make this video?");
    EXPECT_EQ(gate({{"status", "pending"}, {"flow", "plan"}}).notice, "Answer on your computer or phone.");
}

TEST_F(GateRequestTest, OwnWords) {
    // Covers straight and curly apostrophes, lower case, and openings with and without "I".
    for (const char *yes : {"I'll paste it", "i will just type it", "Let me write", "I\u2019m typing", "typing now"})
        EXPECT_TRUE(RequestFrom::announcesOwnWords(yes)) << yes;
    for (const char *no : {"Paste it for me", "I'll pastel", "Blue"}) EXPECT_FALSE(RequestFrom::announcesOwnWords(no)) << no;
}

TEST_F(GateRequestTest, WhereWords) {
    // Names are compared without regard to case, so the second x is dropped. The comma-separated
    // string and the JSON array below are both accepted.
    EXPECT_EQ(ApprovalPreview::whereWords(Json("X, instagram, x")), "X and Instagram");
    EXPECT_EQ(ApprovalPreview::whereWords(Json("")), "your Quarnhold feed");
    // The own feed moves to the front wherever it stands in the input; the other names keep their
    // order, and an unknown one such as myspace is shown as written.
    EXPECT_EQ(ApprovalPreview::whereWords(Json::array({"tiktok", "quarnhold"})), "your Quarnhold feed and TikTok");
    EXPECT_EQ(ApprovalPreview::whereWords(Json::array({"instagram", "quarnhold", "x", "myspace"})),
              "your Quarnhold feed, Instagram, X and myspace");
    // With an empty third argument the line says "Publish". When a time is given the tap isn't
    // mentioned, so "Go" doesn't appear.
    EXPECT_EQ(ApprovalPreview::whereWhenLine("now", "X", ""), "Goes to X as soon as you tap Publish.");
    EXPECT_EQ(ApprovalPreview::whereWhenLine("tomorrow at 9", "X", "Go"), "Goes to X tomorrow at 9.");
}

// Adds a running cloud project for previews. Google Test makes a new fixture object per test, so
// the project is started and shut down around each one.
class PreviewTest : public GateRequestTest {
protected:
    PreviewTest() {
        platform::cloud::CloudProject::Options o;
        // Dereferences the current TempHome, so one must exist before this fixture is constructed.
        o.dataDirectory = test::TempHome::current()->path() + QStringLiteral("/cloud");
        o.storage.bucket = QStringLiteral("qh-app");
        o.storage.downloadBase = QUrl(QStringLiteral("https://media.example"));
        o.storage.objectHost = QStringLiteral("objects.example");
        platform::cloud::CloudProject::initializeApp(o);
    }
    // Runs after the test body even when an ASSERT ends it early, so the next test can initialize
    // again.
    ~PreviewTest() override { platform::cloud::CloudProject::shutdown(); }
};

TEST_F(PreviewTest, PublishPreviews) {
    // The upper-case scheme checks that https is matched without regard to case, while the link
    // itself is kept as written.
    const std::string video = "HTTPS://objects.example/qh-app/v.mp4";
    // Each value needs tidying: the link is trimmed, the 2500-character caption is cut to 2200,
    // and the line break inside the title collapses to one space.
    Json args{{"action", "publish_video"}, {"video_url", " " + video + " "}, {"caption", std::string(2500, 'c')},
              {"platforms", Json::array({"x"})}, {"title", " My \n clip "}};
    const auto p = ApprovalPreview::ofToolCall("publish", args);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->media.size(), 1);
    EXPECT_EQ(p->media[0].url, QString::fromStdString(video));
    EXPECT_EQ(p->media[0].label, "My clip");
    EXPECT_EQ(p->caption.size(), 2200);
    EXPECT_EQ(p->where, "X");
    EXPECT_EQ(p->when, "now");
    EXPECT_EQ(p->things("").size(), 3);

    // A plain http link is not taken as media, and with the caption empty too there is nothing
    // left to preview, so the result is empty.
    args["video_url"] = "http://objects.example/qh-app/v.mp4";
    args["caption"] = "";
    EXPECT_FALSE(ApprovalPreview::ofToolCall("publish", args));
    EXPECT_FALSE(ApprovalPreview::ofToolCall("post", args));

    // Empty where and when are left out of the stored JSON, but media is written even as an empty
    // array. The exact dump also pins the key order.
    const Json stored = *ApprovalPreview::toJson(ApprovalPreview{{}, "Hi", "", ""});
    EXPECT_EQ(stored.dump(), R"({"media":[],"caption":"Hi"})");
    EXPECT_EQ(ApprovalPreview::clean(stored)->caption, "Hi");
    // An empty media list with no caption is no preview, so clean() gives nothing back.
    EXPECT_FALSE(ApprovalPreview::clean(Json{{"media", Json::array()}}));
    EXPECT_EQ(ApprovalPreview::ofEvent(" draft ", "image", "https://objects.example/qh-app/a.png", "", "publish")->media.size(), 0);
}

} // namespace
