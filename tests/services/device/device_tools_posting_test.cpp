/*
 * Exercises the social posting and LinkedIn sponsoring tools with the browser side scripted, while
 * approval cards go through the test cloud store and pushes through the test server. A post
 * without prior approval passes the ledger guard first, then raises a card, and reaches the
 * browser attempt once that card is approved; a dry run skips both, and a run approved beforehand
 * has its arguments compared with the approved payload instead of raising a card. The fixture
 * keeps the tools, the scripted answers and the reported progress together, so a test can start a
 * post, answer its card or move the manual clock, and then read back what was attempted and what
 * state the card ended in.
 */
#include <gtest/gtest.h>
#include "platform/json_fields.h"
#include "services/device/browser/browser_approval_service.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/browser/posting_services.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// The posting browser's side as the tools see it: records every call, answers as scripted.
struct FakePosting {
    // One object per call with the method, its params and the timeout in seconds, so a test can
    // compare the whole request at once.
    QList<Json> localCalls;
    // Resetting this to empty makes the local service throw, which stands for a service that
    // cannot be reached.
    std::optional<Json> localAnswer = Json{{"status_id", "s1"}, {"ok", true}};
    // Pairs the arguments with the confirmed flag, because whether the person's "not posted" gets
    // through depends on the kind of run.
    QList<std::pair<Json, bool>> guards;
    // Empty lets the post go on; a value stops it and becomes the tool's whole answer.
    std::optional<Json> guardAnswer;
    QList<Json> attempts;
    QList<QString> routines;
    // Empty accepts the step's arguments; a text refuses the step before the server or a routine
    // is reached.
    std::optional<QString> sponsorRefusal;
    std::optional<QString> grantRefusal;
    QList<Json> grants;

    // The callbacks read the fields of this fake when they are called, so a test can change an
    // answer after the services were handed to the tools. They hold a plain pointer to it, so they
    // must not be called once the fake is gone.
    std::shared_ptr<PostingServices> services() {
        auto s = std::make_shared<PostingServices>();
        // A coroutine lambda reaches its captures through the closure object, so the shared
        // services have to stay alive until the returned task has finished.
        s->localService = [this](QString method, Json params, std::chrono::seconds timeout) -> QCoro::Task<Json> {
            // Recorded before the throw below, so a failing call leaves its trace too.
            localCalls << Json{{"method", toStd(method)}, {"params", params}, {"timeout", timeout.count()}};
            if (!localAnswer) throw std::runtime_error("local service is not running");
            // Returns a fresh copy, which keeps the scripted answer intact for the next call.
            co_return Json(*localAnswer);
        };
        s->guard = [this](Json args, bool confirmed) -> QCoro::Task<std::optional<Json>> {
            guards << std::pair(args, confirmed);
            co_return std::optional<Json>(guardAnswer);
        };
        s->attempt = [this](Json args, PostingServices::Progress) -> QCoro::Task<Json> {
            attempts << args;
            co_return Json{{"ok", true}, {"platform", args["platform"]}, {"url", "https://x.test/p/1"}};
        };
        s->runRoutine = [this](QString routine, Json routineArgs, QString avatar, QString avatarId,
                               PostingServices::Progress) -> QCoro::Task<Json> {
            // Joins the routine and what it was given into one string, for example
            // "linkedin_sponsor_find|123|Nova|av 1&x", so order and trimming are checked by a
            // single comparison.
            routines << routine + "|" + json::text(routineArgs, "campaign") + "|" + avatar + "|" + avatarId;
            co_return Json{{"ok", true}, {"found", true}};
        };
        s->avatarOf = [](const Json &a) { return json::text(a, "avatar").trimmed(); };
        s->avatarIdOf = [](const Json &a) { return json::text(a, "avatar_id").trimmed(); };
        s->sponsorCheckArgs = [this](const QString &, const Json &) { return sponsorRefusal; };
        s->sponsorRoutineArgs = [](const Json &a) { return Json{{"campaign", a.value("campaign_id", "")}}; };
        // Treats "find" as the one step that changes nothing; for any other step the tool has to
        // fetch the ad's approval first.
        s->sponsorChangesSomething = [](const QString &step) { return step != QLatin1String("find"); };
        // Keeps the grant as the server sent it, then lets the test decide whether it is good
        // enough: empty accepts it, a text refuses the step.
        s->sponsorGrantRefusal = [this](const Json &grant, const Json &) {
            grants << grant;
            return grantRefusal;
        };
        s->sponsorRoutineFor = [](const QString &step) { return std::optional(QStringLiteral("linkedin_sponsor_") + step); };
        // Adds the step as the tool passed it on, so a test sees the normalised name and not the
        // one it typed.
        s->sponsorAnswer = [](const QString &step, const Json &result, const Json &) {
            Json a = result;
            a["step"] = toStd(step);
            return a;
        };
        return s;
    }
};

// The signed-in user, the fake server, the admin view of the cloud store and the manual clock come
// from the base class; this adds the tools under test and a recorder for progress.
class PostingToolTest : public test::SignedInCloudTest {
protected:
    DeviceTools tools;
    FakePosting fake;
    QList<Json> progress;
    const QString pingRoute = "/api/v1/notifications/agent-ping";

    PostingToolTest() {
        tools.posting = fake.services();
        signIn("ada");
        // By default a push counts as delivered, so an unattended post gets as far as waiting for
        // an answer. A test about unreachable people replaces this reply.
        server.on("POST", pingRoute).replyJson(200, Json{{"delivered", true}});
    }

    // Starts a post and keeps its outcome in shared state while the test answers or moves time.
    std::shared_ptr<std::optional<DeviceToolResult>> start(Json args, bool remote = false,
                                                           DeviceTools::PostingRun run = {}) {
        // Shared because the post may still be waiting when start() returns; both the coroutine
        // and the test hold the outcome.
        auto out = std::make_shared<std::optional<DeviceToolResult>>();
        // Captures nothing and takes its arguments by value, so they live in the coroutine frame
        // and stay valid after start() has returned.
        auto body = [](QCoro::Task<DeviceToolResult> t, std::shared_ptr<std::optional<DeviceToolResult>> o) -> QCoro::Task<> {
            *o = co_await std::move(t);
        };
        // QCoro tasks begin at once, so the post runs up to its first real wait here, and the rest
        // goes on while the test spins the event loop.
        body(tools._socialPostBrowser(std::move(args), [this](const Json &p) { progress << p; }, remote, std::move(run)),
             out);
        return out;
    }
    // For posts that end without the test's help. A refusal is still a successful tool call whose
    // result says "ok": false, so the check on r.ok fails only when the tool itself broke down.
    Json post(Json args, bool remote = false, DeviceTools::PostingRun run = {}) {
        const DeviceToolResult r =
            test::runTask(tools._socialPostBrowser(std::move(args), [this](const Json &p) { progress << p; }, remote,
                                                   std::move(run)));
        EXPECT_TRUE(r.ok) << r.error.toStdString();
        return r.result.value_or(Json());
    }
    // Gives the id of the first card in the recorded progress, or an empty string while there is
    // none. A test that posts more than once has to clear the progress in between, or it gets the
    // old id again.
    QString cardId() const {
        for (const Json &p : progress)
            if (json::text(p, "status") == "approval_required") return json::text(p, "approval_id");
        return {};
    }
    // Reads the stored card from the cloud side, not from what the tool reported; a missing
    // document gives an empty string.
    QString cardStatus(const QString &id) {
        const auto doc = admin.read("users/ada/browser_approvals/" + id);
        return doc ? doc->value("status").toString() : QString();
    }
    // Builds the run of a post that was approved beforehand; the payload is what the arguments are
    // held against.
    static DeviceTools::PostingRun approvedRun(Json payload) {
        return DeviceTools::PostingRun{true, std::move(payload), {}};
    }
};

// Written with a capital in "Instagram" and with line breaks in the caption, so that it matches
// approvedArgs() only if the comparison ignores letter case in platforms and the kind of blank
// space in captions.
Json approvedPayload() {
    return Json{{"platforms", {"Instagram", "x"}},
                {"caption", "Sun is out\n\n  at the lake"},
                {"media_urls", {"https://media.test/a.jpg"}},
                {"account", "@ada"}};
}

Json approvedArgs() {
    return Json{{"platform", "instagram"},
                {"caption", "Sun is out at the lake"},
                {"media_urls", {"https://media.test/a.jpg"}},
                {"account", "@ada"}};
}

} // namespace

// The WhatsApp path has its own rules: without dry_run it is refused, and a test run needs exactly
// one medium. It goes to the local service and never through the guard.
TEST_F(PostingToolTest, WhatsAppStatusIsOnlyEverATestOfOneMedium) {
    // Any letter case takes the WhatsApp path; without dry_run nothing else matters.
    Json r = post(Json{{"platform", "WhatsApp"}, {"media_urls", {"a"}}, {"confirmed_not_posted", true}});
    EXPECT_EQ(r, (Json{{"ok", false},
                       {"refused", "not_approved"},
                       {"error", "A WhatsApp Status goes out only from an approved story card (publish placement: "
                                 "\"story\"). Use dry_run:true to test it."}}));
    // An empty list, two links and a bare string are refused alike: media_urls has to be an array
    // holding one entry.
    for (const Json &media : {Json::array(), Json{"a", "b"}, Json("a")}) {
        r = post(Json{{"platform", "whatsapp"}, {"dry_run", true}, {"media_urls", media}});
        EXPECT_EQ(r["error"], "A WhatsApp Status is one picture or one video (media_urls with one Quarnhold storage "
                              "link).")
            << media.dump();
    }
    // The refusals come before any outside call, so nothing may have reached the service or the
    // guard so far.
    EXPECT_TRUE(fake.localCalls.isEmpty());
    EXPECT_TRUE(fake.guards.isEmpty());

    r = post(Json{{"platform", "whatsapp"}, {"dry_run", true}, {"media_urls", {"https://m.test/v.mp4"}}});
    // The tool adds the platform to what the service answered; status_id and ok come through
    // unchanged.
    EXPECT_EQ(r, (Json{{"ok", true}, {"platform", "whatsapp"}, {"status_id", "s1"}}));
    ASSERT_EQ(fake.localCalls.size(), 1);
    // A caption that was not given is sent as an empty string, not left out, and the service gets
    // three minutes to answer.
    EXPECT_EQ(fake.localCalls[0], (Json{{"method", "whatsapp.post_status"},
                                        {"params", {{"media_url", "https://m.test/v.mp4"}, {"caption", ""}, {"dry_run", true}}},
                                        {"timeout", 180}}));

    // From here the service throws. The tool must turn that into an ordinary answer carrying the
    // exception's text, since post() would report a failed call.
    fake.localAnswer.reset();
    r = post(Json{{"platform", "whatsapp"}, {"dry_run", true}, {"media_urls", {"x"}}, {"caption", "hi"}});
    EXPECT_EQ(r, (Json{{"ok", false}, {"platform", "whatsapp"}, {"error", "local service is not running"}}));
}

// A dry run puts nothing online, so it neither consults the ledger guard nor asks the person, but
// the browser attempt still takes place.
TEST_F(PostingToolTest, ADryRunGoesStraightToTheBrowser) {
    const Json r = post(Json{{"platform", "x"}, {"dry_run", true}, {"caption", "t"}});
    EXPECT_EQ(r["ok"], true);
    EXPECT_TRUE(fake.guards.isEmpty());
    EXPECT_EQ(fake.attempts.size(), 1);
    EXPECT_TRUE(progress.isEmpty());
}

// Runs the same approved post with one part changed at a time. A part that differs has to stop the
// post before the browser is touched, and the refusal has to name that part.
TEST_F(PostingToolTest, AnApprovedPostMustBeTheApprovedOneInEveryPart) {
    struct Case {
        const char *name;
        Json change;  // merged into the arguments
        const char *error;  // empty: it posts
    } cases[] = {
        {"only blanks and line breaks differ", Json::object(), ""},
        {"platform not approved", Json{{"platform", "TikTok"}},
         "The approved post does not include tiktok. Post only to: instagram, x."},
        {"one word changed", Json{{"caption", "Rain is out at the lake"}},
         "The caption differs from the approved one. Use the approved caption exactly; nothing was posted."},
        {"other media", Json{{"media_urls", {"https://media.test/other.jpg"}}},
         "The media differ from the approved post. Use the approved media exactly; nothing was posted."},
        {"extra media", Json{{"media_urls", {"https://media.test/a.jpg", "https://media.test/b.jpg"}}},
         "The media differ from the approved post. Use the approved media exactly; nothing was posted."},
        {"another account", Json{{"account", "@someone_else"}},
         "The account differs from the approved one (@ada). Post only as the approved account; nothing was posted."},
    };
    for (const Case &c : cases) {
        // The cases share one fake, so its records are emptied first; otherwise a successful case
        // would make the later checks for no attempt fail.
        fake.attempts.clear();
        fake.guards.clear();
        Json args = approvedArgs();
        args["confirmed_not_posted"] = true;
        // Replaces whole top-level values: a changed media_urls takes the place of the approved
        // list and is not added to it.
        args.update(c.change);
        const Json r = post(args, false, approvedRun(approvedPayload()));
        if (*c.error) {
            EXPECT_EQ(r, (Json{{"ok", false}, {"refused", "not_approved"}, {"error", c.error}})) << c.name;
            EXPECT_TRUE(fake.attempts.isEmpty()) << c.name;
        } else {
            EXPECT_EQ(r["ok"], true) << c.name;
            // Prior approval spares the card but not the guard, which is still asked once.
            ASSERT_EQ(fake.guards.size(), 1);
            // The person's earlier "not posted" does not speak for an approved run.
            EXPECT_FALSE(fake.guards[0].second);
        }
    }
    // No card is raised for a post the person approved beforehand.
    EXPECT_TRUE(progress.isEmpty());
    // Progress might stay silent while a card is stored anyway, so the store is checked too.
    EXPECT_TRUE(admin.dump("users/ada/browser_approvals").empty());
}

// An approved card holds its accounts per platform; a recovery turn names the one of its platform.
TEST_F(PostingToolTest, AnApprovedCardsAccountIsTheOneOfThePlatformsTarget) {
    // Without the single account, the per-platform targets are the sole source for the comparison.
    Json payload = approvedPayload();
    payload.erase("account");
    payload["targets"] = Json{{"instagram", {{"account", "@ada"}}}, {"x", {{"account", "@ada_x"}}}};
    EXPECT_EQ(post(approvedArgs(), false, approvedRun(payload))["ok"], true);
    // Keeps "@ada", which is approved for Instagram but not for x, so the next post must fail
    // although the account appears in the payload.
    Json onX = approvedArgs();
    onX["platform"] = "x";
    EXPECT_EQ(post(onX, false, approvedRun(payload))["error"],
              "The account differs from the approved one (@ada_x). Post only as the approved account; nothing was posted.");
    onX["account"] = "@ada_x";
    EXPECT_EQ(post(onX, false, approvedRun(payload))["ok"], true);
}

// What the approved payload leaves out counts as not approved, not as free to choose. The
// arguments still name a picture and an account, so the post is refused.
TEST_F(PostingToolTest, AnApprovalWithoutMediaOrAccountCoversNoneOfThem) {
    Json payload = approvedPayload();
    payload.erase("media_urls");
    payload.erase("account");
    const Json r = post(approvedArgs(), false, approvedRun(payload));
    EXPECT_EQ(r["refused"], "not_approved");
    EXPECT_TRUE(fake.attempts.isEmpty());
}

// When the guard has an answer, the tool returns it unchanged and stops there, with no card and no
// attempt.
TEST_F(PostingToolTest, TheLedgerGuardAnswersInsteadOfPosting) {
    fake.guardAnswer = Json{{"ok", true}, {"platform", "x"}, {"alreadyPosted", true}};
    const Json r = post(Json{{"platform", "x"}, {"caption", "c"}, {"confirmed_not_posted", true}});
    EXPECT_EQ(r, *fake.guardAnswer);
    ASSERT_EQ(fake.guards.size(), 1);
    // In a run without prior approval the person's "not posted" does reach the guard, unlike in an
    // approved run.
    EXPECT_TRUE(fake.guards[0].second);
    EXPECT_TRUE(fake.attempts.isEmpty());
    EXPECT_TRUE(admin.dump("users/ada/browser_approvals").empty());
}

// Goes through the card once with yes and once with no. The post must stay open until the
// decision, and what is on the card must match what would be posted.
TEST_F(PostingToolTest, ThePersonsYesPostsAndTheirNoDoesNot) {
    tools.agentId = "agent-7";
    for (const bool yes : {true, false}) {
        // cardId() returns the first card it finds, so the earlier round's progress has to go
        // before the next card is awaited.
        progress.clear();
        fake.attempts.clear();
        // The capital in the platform and the blanks around the run id are deliberate: the card
        // must show "instagram" and store "run-1".
        auto out = start(Json{{"platform", "Instagram"},
                              {"account", "@ada"},
                              {"caption", "Hello"},
                              {"runId", " run-1 "},
                              {"_conversation_id", "conv-9"}});
        ASSERT_TRUE(test::waitUntil([&] { return !cardId().isEmpty(); }));
        const QString id = cardId();
        EXPECT_TRUE(id.startsWith("post_"));
        EXPECT_EQ(progress.last(), (Json{{"summary", "Needs your approval"},
                                         {"detail", "Post to instagram as @ada"},
                                         {"status", "approval_required"},
                                         {"approval_id", toStd(id)}}));
        const auto doc = admin.read("users/ada/browser_approvals/" + id);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->value("action").toString(), "Post to instagram as @ada");
        EXPECT_EQ(doc->value("detail").toString(), "Hello");
        EXPECT_EQ(doc->value("url").toString(), "app://social/instagram");
        EXPECT_EQ(doc->value("runId").toString(), "run-1");
        EXPECT_EQ(doc->value("agentId").toString(), "agent-7");
        EXPECT_EQ(doc->value("conversationId").toString(), "conv-9");
        EXPECT_TRUE(doc->value("attended").toBool());
        // The card is stored and shown, yet the tool has not answered: nothing goes out before the
        // decision.
        EXPECT_FALSE(out->has_value());

        EXPECT_TRUE(test::runTask(BrowserApprovalService::decide(id, yes)));
        ASSERT_TRUE(test::waitUntil([&] { return out->has_value(); }));
        const Json r = (*out)->result.value_or(Json());
        if (yes) {
            EXPECT_EQ(r["ok"], true);
            EXPECT_EQ(fake.attempts.size(), 1);
        } else {
            EXPECT_EQ(r, (Json{{"ok", false},
                               {"approval", "denied"},
                               {"error", "The person did not approve this post. Nothing was posted. Do not retry it "
                                         "another way."}}));
            EXPECT_TRUE(fake.attempts.isEmpty());
        }
        // Lets pending work finish, so that the card's closing write is in the store before it is
        // read.
        settle();
        EXPECT_EQ(cardStatus(id), yes ? "approved" : "denied");
        EXPECT_TRUE(admin.read("users/ada/browser_approvals/" + id)->contains("releasedAt"));
        // Moves the manual clock on so that the two rounds do not fall on the same instant.
        clock->advance(1ms);
    }
}

TEST_F(PostingToolTest, ARemoteAskNobodyAnswersIsDeniedAndWithdrawnAfter165Seconds) {
    auto out = start(Json{{"platform", "x"}, {"account", "@ada"}, {"caption", "c"}}, /*remote=*/true);
    ASSERT_TRUE(test::waitUntil([&] { return !cardId().isEmpty(); }));
    const QString id = cardId();
    // A remote call is unattended: the card went to the phone.
    EXPECT_FALSE(admin.read("users/ada/browser_approvals/" + id)->value("attended").toBool());
    EXPECT_EQ(server.requestsTo("POST", pingRoute).size(), 1);
    clock->advance(164s);
    // Work due by 164 seconds gets its chance to run, so the next check shows that the wait is
    // really still open and not just unprocessed.
    settle();
    EXPECT_FALSE(out->has_value());
    clock->advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return out->has_value(); }));
    // The caller hears "denied" just as for a real no, while the stored card below becomes
    // "expired", which keeps silence apart from a decision.
    EXPECT_EQ((*out)->result.value_or(Json())["approval"], "denied");
    settle();
    EXPECT_EQ(cardStatus(id), "expired");
    EXPECT_TRUE(fake.attempts.isEmpty());
}

// The yes given on another computer lands as the wait runs out, before this computer hears of it.
TEST_F(PostingToolTest, AYesStoredAsTheWaitRunsOutPosts) {
    auto out = start(Json{{"platform", "x"}, {"account", "@ada"}, {"caption", "c"}}, /*remote=*/true);
    ASSERT_TRUE(test::waitUntil([&] { return !cardId().isEmpty(); }));
    const QString id = cardId();
    clock->advance(164s);
    settle();
    // Writes the yes straight into the store at 164 seconds, one second before the wait ends. The
    // tool therefore has to look at the stored status when time runs out; expiring the card unseen
    // would overwrite the yes and lose the post.
    admin.merge("users/ada/browser_approvals/" + id, platform::cloud::CloudMap{{"status", "approved"}});
    clock->advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return out->has_value(); }));
    settle();
    EXPECT_EQ(cardStatus(id), "approved");
    EXPECT_EQ(fake.attempts.size(), 1);
}

TEST_F(PostingToolTest, AnUnattendedPostWhosePushReachedNobodyLeavesNoOpenRequest) {
    // Takes the place of the fixture's reply, so the push is accepted by the server but reaches no
    // device.
    server.on("POST", pingRoute).replyJson(200, Json{{"delivered", false}});
    // Passing attended:false makes a local call unattended. The clock is not moved, because with
    // nobody reached the tool answers without waiting.
    const Json r = post(Json{{"platform", "x"}, {"account", "@ada"}, {"caption", "c"}, {"attended", false}});
    EXPECT_EQ(r["refused"], "nobody_to_ask");
    EXPECT_EQ(r["error"], "This post needs the person's OK, and neither their phone nor their computer could be "
                          "reached. Nothing was posted. Tell them, and ask them to open Quarnhold and try again.");
    settle();
    const auto cards = admin.dump("users/ada/browser_approvals");
    // The card is written before the push is tried, so it exists even though nobody saw it. It
    // must be closed, or it could still be approved long after the post was given up.
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0].second.value("status").toString(), "expired");
    EXPECT_TRUE(fake.attempts.isEmpty());
}

// The limit is 280 characters: a caption of 300 is cut to 280 plus an ellipsis, while one of
// exactly 280 stays whole. The warning stands in front, where a long caption cannot push it out of
// sight.
TEST(PostApprovalDetail, CutsLongCaptionsAndPutsTheEarlierTryWarningFirst) {
    const QString long300(300, QChar('a'));
    EXPECT_EQ(DeviceTools::_postApprovalDetail(long300, false), QString(280, QChar('a')) + "…");
    EXPECT_EQ(DeviceTools::_postApprovalDetail(QString(280, QChar('b')), false), QString(280, QChar('b')));
    EXPECT_EQ(DeviceTools::_postApprovalDetail("Hi", true),
              "An earlier try may already have posted this. Approve only if you checked the account and it is not "
              "there.\n\nHi");
}

// Steps that change something on LinkedIn need the server's word that the ad is approved; looking
// a post up does not. The same arguments go through both kinds of step.
TEST_F(PostingToolTest, SponsorStepsAskTheServerForTheAdsApprovalExceptFind) {
    server.on("GET", "/api/ads/linkedin/member-post/123").replyJson(200, Json{{"approved", true}});
    // The avatar id has outer blanks and an ampersand, so it tests trimming and query encoding
    // together.
    const Json args{{"campaign_id", "123"}, {"avatar_id", " av 1&x "}, {"avatar", "Nova"}};

    Json find = args;
    // Blanks and a capital must not turn the read-only step into one that asks the server.
    find["step"] = " Find ";
    DeviceToolResult r = test::runTask(tools._linkedinSponsorBrowser(find, {}));
    EXPECT_EQ(r.result.value_or(Json()), (Json{{"ok", true}, {"found", true}, {"step", "find"}}));
    EXPECT_TRUE(server.requestsTo("GET", "/api/ads/linkedin/member-post/123").isEmpty());

    Json approve = args;
    approve["step"] = "approve";
    r = test::runTask(tools._linkedinSponsorBrowser(approve, {}));
    EXPECT_EQ(r.result.value_or(Json())["step"], "approve");
    const auto asked = server.requestsTo("GET", "/api/ads/linkedin/member-post/123");
    ASSERT_EQ(asked.size(), 1);
    // Sent unencoded, the ampersand would start a new parameter and the value would end at "av 1".
    EXPECT_EQ(asked[0].query.queryItemValue("avatar_id", QUrl::FullyDecoded), "av 1&x");
    ASSERT_EQ(fake.grants.size(), 1);
    // The check receives the server's reply as it came, so the decision rests on the grant and not
    // merely on the request having succeeded.
    EXPECT_EQ(fake.grants[0], (Json{{"approved", true}}));
    EXPECT_EQ(fake.routines, (QList<QString>{"linkedin_sponsor_find|123|Nova|av 1&x",
                                              "linkedin_sponsor_approve|123|Nova|av 1&x"}));

    fake.grantRefusal = "Nothing was done on LinkedIn: no approved ad.";
    r = test::runTask(tools._linkedinSponsorBrowser(approve, {}));
    EXPECT_EQ(r.result.value_or(Json()), (Json{{"ok", false},
                                               {"step", "approve"},
                                               {"refused", "not_approved"},
                                               {"error", "Nothing was done on LinkedIn: no approved ad."}}));
    // Still the two earlier routines: a refused grant stops the step before the browser starts.
    EXPECT_EQ(fake.routines.size(), 2);
}

// The argument check comes first, so a bad step costs neither a server request nor a browser
// routine.
TEST_F(PostingToolTest, AnUnusableSponsorStepIsRefusedBeforeAnythingRuns) {
    fake.sponsorRefusal = "step must be one of: find, request, approve, attach.";
    const DeviceToolResult r = test::runTask(tools._linkedinSponsorBrowser(Json{{"step", "boost"}}, {}));
    EXPECT_EQ(r.result.value_or(Json()), (Json{{"ok", false},
                                               {"step", "boost"},
                                               {"error", "step must be one of: find, request, approve, attach."}}));
    EXPECT_TRUE(fake.routines.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

// Goes through execute() to show that the dispatcher hands the run's approval down to the post. If
// it were dropped on the way, the changed caption would raise a card and wait for an answer
// instead of being refused at once.
TEST_F(PostingToolTest, ThroughTheDispatcherTheRunsApprovalReachesThePost) {
    DeviceTools::ExecuteOptions options;
    options.approvedScheduledPost = true;
    options.approvedScheduledPostPayload = approvedPayload();
    Json args = approvedArgs();
    args["caption"] = "Something else";
    const DeviceToolResult r = test::runTask(tools.execute("social_post_browser", args, {}, options));
    EXPECT_EQ(r.result.value_or(Json())["refused"], "not_approved");
    EXPECT_TRUE(fake.attempts.isEmpty());
}
