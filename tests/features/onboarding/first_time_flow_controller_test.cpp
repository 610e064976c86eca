/*
 * Runs the avatar step of onboarding against a scripted HTTP server and a cloud database that the
 * tests read and write through `admin`. A start posts to `/avatars/start` and leaves a
 * `pendingAvatarTask` in `users/u1`; the job is then followed through snapshots of
 * `generation_processes/<execution id>` or by asking the job-status route, and `/avatars/finalize`
 * closes it and clears the task. The confirmation screen's tests work on the same controller,
 * taken from the registry, so what is set through `flow` shows in `screen`. Replies have to be
 * scripted before the task that needs them runs.
 */
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <QFile>

#include "features/onboarding/avatar_confirmation_controller.h"
#include "features/onboarding/first_time_flow_controller.h"
#include "message_capture.h"
#include "qml_harness.h"
#include <QQuickItem>
#include "platform/cloud/db/cloud_value.h"
#include "platform/json_fields.h"
#include "platform/os/pickers.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/navigator.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

// Every test begins signed in as `u1` with a user document. `flow` has a default member
// initializer, which runs before the constructor body, so the controller is obtained before
// `signIn("u1")` and has to find out who is signed in when it works, not when it is built.
class FirstTimeFlowTest : public SignedInCloudTest {
protected:
    FirstTimeFlowTest() {
        signIn("u1");
        // The document starts without a `pendingAvatarTask`. A task already there would make the
        // first start adopt it instead of sending a request.
        admin.set("users/u1", CloudMap::fromJson({{"role", "user"}}));
    }

    // Taken from the registry rather than constructed, because `AvatarConfirmationController`
    // works with that shared instance. Tests that need clean answers for each case build their own
    // controller instead.
    std::shared_ptr<FirstTimeFlowController> flow = platform::Registry::instance().obtain<FirstTimeFlowController>();

    // The default ids matter elsewhere: tests that use this reply go on to write
    // `generation_processes/e1` and expect avatar `a1`. Changing them here means changing those
    // paths too.
    void scriptStart(const Json &answer = {{"success", true}, {"execution_id", "e1"}, {"avatar_id", "a1"}, {"name", "Nova"}, {"description", "calm"}}) {
        server.on("POST", "/avatars/start").replyJson(200, answer);
    }
    // A missing document and a field that is absent or not a map both come back as `nullopt`, so
    // callers can test for "no task" without caring how it went away.
    std::optional<CloudMap> pendingTask() {
        const auto doc = admin.read("users/u1");
        if (!doc || !doc->value("pendingAvatarTask").isMap()) return std::nullopt;
        return doc->value("pendingAvatarTask").toMap();
    }
    // Writes 2048 filler bytes, enough for an upload to have something to send although it is no
    // decodable picture. `file` is closed by its destructor on return, so the bytes are on disk
    // before the caller uses the path. A second call overwrites the same file.
    QString selfie() {
        const QString path = TempHome::current()->path() + "/selfie.jpg";
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(2048, 'j'));
        return path;
    }
};

TEST_F(FirstTimeFlowTest, TheStartBodyCarriesEveryKeyWithNullsForWhatWasNotGiven) {
    struct Case {
        const char *name;
        std::function<void(FirstTimeFlowController &)> answers;
        Json expected;  // the keys checked
    };
    // The cases separate "never given" from "given but blank": an untouched name is sent as null,
    // while two spaces are trimmed and sent as "". Both count as not provided. Styles are joined
    // with ", " in the order chosen, and the as-is wish alone does not skip image generation,
    // since there is no photo to use.
    const std::vector<Case> cases{
        {"nothing given", [](FirstTimeFlowController &) {},
         {{"username", nullptr}, {"is_username_provided", false}, {"requested_style", nullptr}, {"skip_image_generation", false}}},
        {"empty name", [](FirstTimeFlowController &f) { f.setAvatarName("  "); },
         {{"username", ""}, {"is_username_provided", false}}},
        {"three styles in order", [](FirstTimeFlowController &f) {
             f.setAvatarName("Nova");
             f.setRequestedStyles({"Anime", "Cyberpunk", "Watercolor"});
         },
         {{"username", "Nova"}, {"is_username_provided", true}, {"requested_style", "Anime, Cyberpunk, Watercolor"}}},
        {"as-is without an uploaded photo", [](FirstTimeFlowController &f) { f.setUseSelfieAsIs(true); },
         {{"skip_image_generation", false}, {"reference_image_url", nullptr}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FirstTimeFlowController fresh;
        c.answers(fresh);
        scriptStart();
        // The server remembers requests across cases, so each case is measured against the count
        // before it: 0 for the first, 3 for the fourth.
        const int before = int(server.requestsTo("POST", "/avatars/start").size());
        runTask(fresh.startAvatarGenerationEarly());
        // A successful start leaves its task in `users/u1`, and the next case's start would adopt
        // that task and post nothing.
        admin.update("users/u1", CloudMap{{"pendingAvatarTask", CloudValue::deleteField()}});
        const auto sent = server.requestsTo("POST", "/avatars/start");
        ASSERT_EQ(int(sent.size()), before + 1);
        const Json body = sent.last().json();
        // Presence is tested apart from the values: a key holding null passes here, an absent key
        // does not.
        for (const char *key : {"user_id", "username", "is_username_provided", "age", "gender", "bio", "avatar_description",
                                "reference_image_url", "requested_style", "skip_image_generation"})
            EXPECT_TRUE(body.contains(key)) << key;
        EXPECT_EQ(body["user_id"], "u1");
        for (const auto &item : c.expected.items()) EXPECT_EQ(body[item.key()], item.value()) << item.key();
    }
}

TEST_F(FirstTimeFlowTest, ASuccessfulStartGeneratesAndKeepsThePendingTask) {
    scriptStart();
    runTask(flow->startAvatarGenerationEarly());
    EXPECT_TRUE(flow->isGenerating());
    EXPECT_TRUE(flow->generationStarted());
    EXPECT_EQ(flow->executionId(), QString("e1"));
    // `success` is false although the server's reply said true. In the result it tells whether the
    // avatar is finalised, and only the finalize step turns it on.
    EXPECT_EQ(flow->avatarResult(), Json({{"success", false}, {"avatar_id", "a1"}, {"name", "Nova"}, {"description", "calm"}}));
    const auto task = pendingTask();
    ASSERT_TRUE(task);
    EXPECT_EQ(task->value("executionId").toString(), "e1");
    EXPECT_EQ(task->value("avatarId").toString(), "a1");
    EXPECT_EQ(task->value("startedAt").type(), CloudValue::Type::Timestamp) << "the server time resolves inside the map";
    EXPECT_FALSE(flow->hasGenerationSubscription()) << "the start never listens; the screen's poll does";
}

// Both tasks are created before either is waited for. A QCoro task begins running when it is
// called, so the second start arrives while the first is still in flight and must join it or step
// aside rather than post again.
TEST_F(FirstTimeFlowTest, TwoStartsAtOnceSendOneRequest) {
    scriptStart();
    auto first = flow->startAvatarGenerationEarly();
    auto second = flow->startAvatarGenerationEarly();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(server.requestsTo("POST", "/avatars/start").size(), 1);
    EXPECT_TRUE(flow->isGenerating());
}

// Same overlap as with two starts, here for the photo. Storage works in two calls, reserve and
// then attest, so a second run would claim a second object for the same selfie.
TEST_F(FirstTimeFlowTest, TwoUploadsAtOnceReserveOnce) {
    server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"reservation_id":"r1"})");
    server.on("POST", "/api/v2/storage/attest").reply(200, R"({"ok":true})");
    flow->setSelfiePath(selfie());
    auto first = flow->uploadSelfieEarly();
    auto second = flow->uploadSelfieEarly();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(server.requestsTo("POST", "/api/v2/storage/reserve").size(), 1) << "one object, one reservation";
    EXPECT_FALSE(flow->referenceImageUrl().isEmpty());
}

// Nothing calls `uploadSelfieEarly()` here: the start uploads the selfie itself before it posts.
// With a photo URL in hand the as-is wish counts, so `skip_image_generation` becomes true and the
// start goes straight on to finalize, with no status document to wait for.
TEST_F(FirstTimeFlowTest, AsIsWithAnUploadedPhotoFinalisesWithThePhotoAndNeverListens) {
    server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"reservation_id":"r1"})");
    server.on("POST", "/api/v2/storage/attest").reply(200, R"({"ok":true})");
    scriptStart();
    server.on("POST", "/avatars/finalize")
        .replyJson(200, {{"success", true}, {"avatar_id", "a1"}, {"image_url", "https://img/a1.png"}, {"name", "Nova"}, {"description", "calm"}});
    flow->setSelfiePath(selfie());
    flow->setUseSelfieAsIs(true);
    runTask(flow->startAvatarGenerationEarly());
    EXPECT_EQ(server.requestsTo("POST", "/avatars/start").last().json()["skip_image_generation"], true);
    const auto finalize = server.requestsTo("POST", "/avatars/finalize");
    ASSERT_EQ(finalize.size(), 1);
    // The picture that is finalised is the uploaded photo's own URL, not one produced by a
    // generation.
    EXPECT_EQ(finalize[0].json()["image_url"], flow->referenceImageUrl().toStdString());
    EXPECT_TRUE(json::isTrue(json::member(flow->avatarResult(), "success")));
    EXPECT_FALSE(flow->hasGenerationSubscription());
    EXPECT_FALSE(pendingTask()) << "finalised: the pending task is gone";
}

// A task left from an earlier session wins over what is typed now: its execution id is taken over
// and its name "Kept" replaces "Typed". No start reply is scripted, as none should be asked for.
TEST_F(FirstTimeFlowTest, APendingTaskIsAdoptedInsteadOfStartingAnother) {
    admin.merge("users/u1", CloudMap::fromJson({{"pendingAvatarTask", {{"executionId", "e9"}, {"avatarId", "a9"}, {"name", "Kept"}}}}));
    flow->setAvatarName("Typed");
    runTask(flow->startAvatarGenerationEarly());
    EXPECT_TRUE(server.requestsTo("POST", "/avatars/start").isEmpty());
    EXPECT_EQ(flow->executionId(), QString("e9"));
    EXPECT_EQ(flow->avatarName(), "Kept");
    EXPECT_TRUE(flow->isGenerating());
}

// A status document may be late, so missing snapshots are tolerated up to a limit of thirty. The
// count covers every snapshot, those of an existing document included, and the failure comes when
// a missing one arrives past the limit.
TEST_F(FirstTimeFlowTest, TheThirtyFirstMissingSnapshotFailsTheGeneration) {
    scriptStart();
    runTask(flow->startAvatarGenerationEarly());
    // The document does not exist yet, so listening delivers one "missing" snapshot at once.
    flow->pollAvatarStatus();
    settle();
    EXPECT_EQ(flow->snapshotCount(), 1);
    // Each write and each delete is one more snapshot; the deletes are "does not exist".
    for (int i = 0; i < 40 && flow->snapshotCount() < 29; ++i) {
        // The `settle()` after each change lets it arrive as a snapshot of its own; a write and a
        // delete made back to back might not be seen as two.
        admin.set("generation_processes/e1", CloudMap::fromJson({{"status", "queued"}}));
        settle();
        admin.remove("generation_processes/e1");
        settle();
    }
    // Each pass adds two to the first snapshot: 1, 3, 5 and so on, reaching 29 after 14 passes.
    // The bound of 40 only keeps the loop from running forever if snapshots stop coming, and this
    // check then reports it. From here the write is number 30 and the delete number 31, so the
    // limit is crossed on a missing document.
    ASSERT_EQ(flow->snapshotCount(), 29);
    admin.set("generation_processes/e1", CloudMap::fromJson({{"status", "queued"}}));
    settle();
    EXPECT_EQ(flow->snapshotCount(), 30);
    EXPECT_FALSE(flow->generationFailed()) << "thirty keep waiting";
    admin.remove("generation_processes/e1");
    settle();
    EXPECT_TRUE(flow->generationFailed()) << "the thirty-first, missing, fails";
    EXPECT_FALSE(flow->isGenerating());
}

// The status word alone does not end the wait: "completed" with an empty `image_url` has nothing
// to finalise, so the controller keeps listening until a later snapshot brings a URL.
TEST_F(FirstTimeFlowTest, ACompletedStatusDocumentFinalisesButNotWithoutAPicture) {
    scriptStart();
    server.on("POST", "/avatars/finalize")
        .replyJson(200, {{"success", true}, {"avatar_id", "a1"}, {"image_url", "https://img/a1.png"}, {"name", "Nova"}});
    runTask(flow->startAvatarGenerationEarly());
    flow->pollAvatarStatus();
    admin.set("generation_processes/e1", CloudMap::fromJson({{"status", "completed"}, {"image_url", ""}}));
    settle();
    EXPECT_TRUE(server.requestsTo("POST", "/avatars/finalize").isEmpty()) << "completed without a picture keeps waiting";
    admin.set("generation_processes/e1", CloudMap::fromJson({{"status", "completed"}, {"image_url", "https://img/raw.png"}}));
    // Finalize is a request of its own set off by the snapshot, so its result is waited for rather
    // than expected after one `settle()`.
    ASSERT_TRUE(waitUntil([&] { return json::isTrue(json::member(flow->avatarResult(), "success")); }));
    EXPECT_EQ(server.requestsTo("POST", "/avatars/finalize")[0].json()["image_url"], "https://img/raw.png");
    EXPECT_FALSE(flow->isGenerating());
    // Clearing the task is a separate write to the cloud that may land after `success` is set,
    // hence a second wait.
    EXPECT_TRUE(waitUntil([&] { return !pendingTask(); }));
}

// Each row gives the server's answer, the word the recovery returns, and the state left behind. A
// failed or stuck job keeps its task, while "not_found" and "finalized" remove it because there is
// nothing left to resume.
TEST_F(FirstTimeFlowTest, ServerRecoveryFollowsTheJobStatus) {
    struct Case {
        Json answer;
        QString word;
        bool generating;
        bool failed;
        bool taskKept;
    };
    // Two rows do not echo the server's word. "ready_to_finalize" without a picture is reported as
    // "stuck" and fails, and an unknown word gives "error" but leaves the job generating, so an
    // answer the client cannot read does not end a running job.
    const std::vector<Case> cases{
        {{{"status", "in_progress"}}, "in_progress", true, false, true},
        {{{"status", "stuck"}}, "stuck", false, true, true},
        {{{"status", "failed"}}, "failed", false, true, true},
        {{{"status", "ready_to_finalize"}}, "stuck", false, true, true},
        {{{"status", "who-knows"}}, "error", true, false, true},
        {{{"status", "not_found"}}, "not_found", false, false, false},
        {{{"status", "finalized"}, {"avatar_id", "a1"}, {"image_url", "https://img/a1.png"}}, "finalized", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer.dump());
        FirstTimeFlowController fresh;
        // Written again for each row, because the rows that end the job delete it.
        admin.merge("users/u1", CloudMap::fromJson({{"pendingAvatarTask", {{"executionId", "e1"}, {"avatarId", "a1"}, {"name", "Nova"}}}}));
        // Resuming comes first: it loads the execution id from the user document, and without an
        // id the recovery has no job to ask about.
        ASSERT_TRUE(runTask(fresh.checkAndResumePendingAvatarTask()));
        server.on("GET", "/avatars/job-status/e1").replyJson(200, c.answer);
        EXPECT_EQ(runTask(fresh.recoverPendingTaskFromServer()), c.word);
        EXPECT_EQ(fresh.isGenerating(), c.generating);
        EXPECT_EQ(fresh.generationFailed(), c.failed);
        EXPECT_EQ(pendingTask().has_value(), c.taskKept);
        // Ends any listening before `fresh` goes out of scope, so that nothing from this row
        // reacts to the next one's writes.
        fresh.stopListeningToAvatarGeneration();
    }
}

// With no execution id known, the recovery answers by itself. The check covers all requests, not
// just the job-status route.
TEST_F(FirstTimeFlowTest, RecoveryWithoutAJobAsksNothing) {
    EXPECT_EQ(runTask(flow->recoverPendingTaskFromServer()), "not_found");
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(FirstTimeFlowTest, TheLogCarriesKeysAndOutcomesNotThePersonsWords) {
    admin.merge("users/u1", CloudMap::fromJson({{"pendingAvatarTask", {{"executionId", "e1"}}}}));
    runTask(flow->checkAndResumePendingAvatarTask());
    server.on("GET", "/avatars/job-status/e1")
        .replyJson(200, {{"status", "in_progress"}, {"description", "my private backstory"}, {"name", "Secret Name"}});
    // Capturing starts after the resume, so the log under test holds the recovery's messages only.
    MessageCapture capture;
    EXPECT_EQ(runTask(flow->recoverPendingTaskFromServer()), "in_progress");
    const QString log = capture.texts().join('\n');
    // This positive check gives the two below their worth: an empty log would pass them as well.
    EXPECT_TRUE(log.contains("server status=in_progress")) << log.toStdString();
    EXPECT_FALSE(log.contains("private backstory")) << log.toStdString();
    EXPECT_FALSE(log.contains("Secret Name")) << log.toStdString();
}

// A retry starts a new job but keeps what the person entered. The uploaded photo's URL survives
// the reset too, so two starts share a single storage reservation.
TEST_F(FirstTimeFlowTest, ResetKeepsTheAnswersAndARetryReusesThePhoto) {
    server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"reservation_id":"r1"})");
    server.on("POST", "/api/v2/storage/attest").reply(200, R"({"ok":true})");
    scriptStart();
    flow->setSelfiePath(selfie());
    flow->setAvatarDescription("tall");
    runTask(flow->startAvatarGenerationEarly());
    flow->resetGenerationState();
    // The reset covers the controller's memory; the task in `users/u1` is cleared separately. If
    // it stayed, the second start would adopt `e1` and the count of two requests below would not
    // be reached.
    runTask(flow->clearPendingAvatarTask());
    EXPECT_FALSE(flow->executionId());
    EXPECT_EQ(flow->avatarResult(), Json::object());
    EXPECT_EQ(flow->avatarDescription(), "tall");
    runTask(flow->startAvatarGenerationEarly());
    EXPECT_EQ(server.requestsTo("POST", "/avatars/start").size(), 2);
    EXPECT_EQ(server.requestsTo("POST", "/api/v2/storage/reserve").size(), 1) << "no second upload";
}

// The completion flag is kept twice, in local prefs and in the user document, and the first-login
// flag in local prefs. Seeding needs the avatar id, which is why a start runs first; the avatar
// does not have to be finalised by then.
TEST_F(FirstTimeFlowTest, CompletionSetsBothFlagsAndSeedsTheLifeContext) {
    server.on("POST", "/avatars/seed-life-context").replyJson(200, {{"success", true}});
    scriptStart();
    runTask(flow->startAvatarGenerationEarly());
    // Answers are matched by the full question text. A changed wording here would no longer reach
    // its slot in the stored list.
    flow->setQuestionAnswer("What does your life revolve around?", "Sports, Chess");
    flow->setQuestionAnswer("How do you want me to talk to you?", "Push me");
    flow->setGender("Female");
    runTask(flow->completeOnboarding());
    EXPECT_TRUE(platform::prefs::Prefs::instance().getBool("onboardingComplete", false));
    EXPECT_TRUE(platform::prefs::Prefs::instance().getBool("firstLoginAfterOnboarding", false));
    const auto doc = admin.read("users/u1");
    EXPECT_TRUE(doc->value("onboardingComplete").toBool());
    EXPECT_EQ(doc->value("onboardingCompletedAt").type(), CloudValue::Type::Timestamp);
    const auto seeds = server.requestsTo("POST", "/avatars/seed-life-context");
    ASSERT_EQ(seeds.size(), 1);
    EXPECT_EQ(seeds[0].json(), Json({{"user_id", "u1"}, {"avatar_id", "a1"}}));
    // The questionnaire in Settings starts from the answers given here.
    const Json prefs = doc->value("prefs").toJson();
    // The list has five entries even though only three answers were given, so it keeps the
    // questionnaire's order: "life revolve" sits at index 2 and "talk to you" at index 4. The size
    // is asserted first because the lines below index into it.
    ASSERT_EQ(prefs.size(), 5u);
    EXPECT_EQ(prefs[2]["selectedAnswer"], "Sports, Chess");
    EXPECT_EQ(prefs[4]["selectedAnswer"], "Push me");
    EXPECT_EQ(prefs[0]["question"], "Which option represents you best?");
    EXPECT_EQ(prefs[0]["selectedAnswer"], "Female") << "the gender chosen beside the avatar's name is the questionnaire's answer";
}

// A picker that answers with a scripted path and remembers what it was asked.
struct ScriptedPicker : platform::Pickers {
    // Empty stands for a pick the person cancelled.
    std::optional<QString> answer;
    // Stays empty until the picker is called, which lets a test tell "not asked" from "asked"; a
    // later request replaces the earlier one.
    std::optional<platform::FilePickRequest> asked;
    QCoro::Task<std::optional<QString>> pickFile(platform::FilePickRequest request) override {
        asked = request;
        co_return answer;
    }
};

// The argument of `pickPhoto()` is the as-is wish, and it takes effect only together with a photo.
// The cancelled call passes false, yet both the path and the earlier true remain.
TEST_F(FirstTimeFlowTest, APickedPhotoIsKeptAndACancelledPickChangesNothing) {
    ScriptedPicker picker;
    // The picker is a local handed over by address, so it is taken back at the end of the test,
    // before it is destroyed.
    platform::Pickers::setCurrent(&picker);
    picker.answer = "/photos/me.jpg";
    runTask(flow->pickPhoto(true));
    ASSERT_TRUE(picker.asked);
    EXPECT_EQ(picker.asked->imageLimits->quality, 80);
    EXPECT_EQ(picker.asked->folder, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
        << "photos are looked for among the person's pictures, not in the working folder";
    EXPECT_EQ(flow->selfiePath(), "/photos/me.jpg");
    EXPECT_TRUE(flow->useSelfieAsIs());
    picker.answer.reset();
    runTask(flow->pickPhoto(false));
    EXPECT_EQ(flow->selfiePath(), "/photos/me.jpg");
    EXPECT_TRUE(flow->useSelfieAsIs());
    platform::Pickers::setCurrent(nullptr);
}

// The confirmation screen's state over the same controller.
class AvatarConfirmationTest : public FirstTimeFlowTest {};

// Goes through three outcomes of the same button: an HTTP error, a reply that refuses, and a
// success. Each failed attempt has to land on "failed" again so the person can press once more.
// The button must also get past the `e1` task still stored in the user document, or the start
// would adopt the failed job.
TEST_F(AvatarConfirmationTest, AFailedStartAfterTryAgainOffersTryAgainAgain) {
    AvatarConfirmationController screen;
    admin.merge("users/u1", CloudMap::fromJson({{"pendingAvatarTask", {{"executionId", "e1"}}}}));
    server.on("GET", "/avatars/job-status/e1").replyJson(200, {{"status", "failed"}});
    runTask(screen.resumeAndRecover());
    EXPECT_EQ(screen.screenState(), "failed");

    server.on("POST", "/avatars/start").reply(503, R"({"detail":"busy"})");
    runTask(screen.runTryAgain());
    EXPECT_EQ(screen.screenState(), "failed") << "not stuck on \"Creating your avatar...\"";
    EXPECT_FALSE(flow->isGenerating());

    // The HTTP status is 200 here, so the outcome has to be read from the body's `success`.
    server.on("POST", "/avatars/start").replyJson(200, {{"success", false}});
    runTask(screen.runTryAgain());
    EXPECT_EQ(screen.screenState(), "failed") << "a refused start is a failure too";

    scriptStart();
    runTask(screen.runTryAgain());
    EXPECT_EQ(screen.screenState(), "creating");
    EXPECT_EQ(screen.title(), "Creating your avatar...");
    EXPECT_TRUE(screen.watchdogInstalled());
}

// The keyboard has nothing to rest on while the avatar is made: a screen reader hears the wait
// once, as it starts, however often the screen refreshes.
TEST_F(AvatarConfirmationTest, TheWaitIsSaidOnceAsItStarts) {
    // The connection ends when `context` is destroyed, which keeps the lambda, holding the local
    // `said` by reference, from being called after the test.
    QObject context;
    QStringList said;
    QObject::connect(&platform::Navigator::instance().announcer(), &platform::Announcer::said, &context,
                     [&](const QString &words) { said << words; });
    // Started on an earlier step: the screen opens on the wait.
    scriptStart();
    runTask(flow->startAvatarGenerationEarly());
    ASSERT_TRUE(flow->isGenerating());
    AvatarConfirmationController screen;
    screen.open();
    ASSERT_EQ(screen.screenState(), "creating");
    // Three different refreshes follow: the status poll, the rotating badge line and a change in
    // the controller. None of them may announce the wait again.
    screen.pollTick();
    screen.lineTick();
    flow->setAvatarName("Nova");
    // The filter leaves out any other announcement, and comparing with a one-element list demands
    // exactly one, neither none nor two.
    EXPECT_EQ(said.filter("Creating"), QStringList{"Creating your avatar..."});
}

// The first job is `e0` and the retry gives `e1`. If the screen went on following the old id, the
// completed document for `e1` would go unnoticed.
TEST_F(AvatarConfirmationTest, ThePollFollowsTheNewGenerationAfterTryAgain) {
    AvatarConfirmationController screen;
    admin.merge("users/u1", CloudMap::fromJson({{"pendingAvatarTask", {{"executionId", "e0"}}}}));
    server.on("GET", "/avatars/job-status/e0").replyJson(200, {{"status", "failed"}});
    runTask(screen.resumeAndRecover());
    ASSERT_EQ(screen.screenState(), "failed");
    EXPECT_FALSE(screen.animating());

    scriptStart();
    server.on("POST", "/avatars/finalize")
        .replyJson(200, {{"success", true}, {"avatar_id", "a1"}, {"image_url", "https://img/a1.png"}, {"name", "Nova"}});
    runTask(screen.runTryAgain());
    EXPECT_TRUE(screen.polling()) << "the screen's 4-second timer runs on this";
    // Called by hand in place of the timer. A start does not listen by itself, so this tick is
    // what makes the screen follow the document written next.
    screen.pollTick();
    admin.set("generation_processes/e1", CloudMap::fromJson({{"status", "completed"}, {"image_url", "https://img/raw.png"}}));
    EXPECT_TRUE(waitUntil([&] { return screen.screenState() == "ready"; })) << "not left to the 45 s watchdog";
}

// The photo uploads well but the start is refused, so repeating it with the same photo could fail
// the same way. The other way out drops the selfie, its uploaded URL and the as-is wish together,
// then starts again.
TEST_F(AvatarConfirmationTest, ADrawnPortraitIsTheWayForwardWhenThePhotoFails) {
    AvatarConfirmationController screen;
    server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"reservation_id":"r1"})");
    server.on("POST", "/api/v2/storage/attest").reply(200, R"({"ok":true})");
    server.on("POST", "/avatars/start").reply(500, R"({"detail":"the photo was refused"})");
    flow->setSelfiePath(selfie());
    flow->setUseSelfieAsIs(true);
    runTask(flow->startAvatarGenerationEarly());
    ASSERT_TRUE(flow->generationFailed());

    scriptStart();
    screen.useDrawnPortrait();
    // `useDrawnPortrait()` gives no task to wait for, so the test watches its effects. Both
    // conditions are needed: the request can be counted before its reply is handled, and the
    // failure flag is still set from the first start. A timeout shows up in the assertions below.
    waitUntil([&] { return server.requestsTo("POST", "/avatars/start").size() >= 2 && !flow->generationFailed(); });
    const auto sent = server.requestsTo("POST", "/avatars/start");
    ASSERT_EQ(sent.size(), 2);
    const Json body = sent.last().json();
    EXPECT_EQ(body["skip_image_generation"], false) << "the server draws the portrait";
    EXPECT_TRUE(body["reference_image_url"].is_null()) << "the photo is left out";
    EXPECT_TRUE(flow->selfiePath().isEmpty());
    EXPECT_FALSE(flow->generationFailed());
}

TEST_F(AvatarConfirmationTest, StatesAndTextsFollowTheController) {
    AvatarConfirmationController screen;
    EXPECT_EQ(screen.screenState(), "waiting");
    EXPECT_EQ(screen.title(), "Your Avatar");
    EXPECT_EQ(screen.badgeText(), "Infusing cosmic energy...");
    // The badge lines change on this tick and not with time, so the test can step through them.
    screen.lineTick();
    EXPECT_EQ(screen.badgeText(), "Weaving your avatar DNA...");
    EXPECT_FALSE(screen.canContinue());

    admin.merge("users/u1", CloudMap::fromJson({{"pendingAvatarTask", {{"executionId", "e1"}, {"avatarId", "a1"}}}}));
    // A job the server already finalised makes the screen ready straight from this reply, with no
    // finalize request. The reply has no description, which is why the stock sentence is expected
    // further down.
    server.on("GET", "/avatars/job-status/e1")
        .replyJson(200, {{"status", "finalized"}, {"avatar_id", "a1"}, {"image_url", "https://img/a1.png"}, {"name", "Nova"}});
    runTask(screen.resumeAndRecover());
    EXPECT_EQ(screen.screenState(), "ready");
    EXPECT_EQ(screen.badgeText(), "Avatar Created!");
    EXPECT_EQ(screen.title(), "Nova");
    EXPECT_EQ(screen.imageUrl(), "https://img/a1.png");
    EXPECT_EQ(screen.description(), "A unique cosmic entity ready to explore the infinite possibilities of the Quarnhold.");
    EXPECT_TRUE(screen.canContinue());
    EXPECT_FALSE(screen.animating()) << "the pulse and rotation stop once ready";
}

// A ready avatar whose picture is missing or cannot be loaded shows the person icon, never an
// empty circle.
TEST_F(AvatarConfirmationTest, AReadyAvatarWithoutAPictureShowsThePersonIcon) {
    // The two URLs reach the icon by different routes: the empty one gives nothing to load, the
    // other points to a file that fails to load.
    for (const QString url : {QString(), QStringLiteral("file:///nonexistent/a1.png")}) {
        SCOPED_TRACE(url.toStdString());
        AvatarConfirmationController screen;
        // Written again on the second pass, because recovering a finalised job removes the task.
        admin.merge("users/u1", CloudMap::fromJson({{"pendingAvatarTask", {{"executionId", "e1"}, {"avatarId", "a1"}}}}));
        server.on("GET", "/avatars/job-status/e1")
            .replyJson(200, {{"status", "finalized"}, {"avatar_id", "a1"}, {"image_url", url.toStdString()}, {"name", "Nova"}});
        runTask(screen.resumeAndRecover());
        ASSERT_EQ(screen.screenState(), "ready");
        // The screen is loaded after the recovery, so it opens on an avatar that is already ready.
        QmlHarness h;
        ASSERT_TRUE(h.load("features/onboarding/screens/AvatarConfirmationScreen.qml")) << h.errors().join('\n').toStdString();
        auto *placeholder = h.find<QQuickItem>("avatarPortraitPlaceholder");
        ASSERT_TRUE(placeholder);
        // A failed image load may be reported after the screen itself has loaded, so the icon is
        // waited for before the portrait is checked to be hidden.
        EXPECT_TRUE(waitUntil([&] { return placeholder->isVisible(); }));
        EXPECT_FALSE(h.find<QQuickItem>("avatarPortrait")->isVisible());
    }
}

} // namespace
