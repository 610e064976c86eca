/*
 * Checks how a new picture take is requested, retried, worded on failure and recorded in a card's
 * context. The pure helpers are called directly, while generate() talks to a test server that
 * plays back queued answers. In the retry tests a manual clock stands in for real time, so test
 * and service take turns: the service sends a request and goes to sleep, and the test moves the
 * clock to wake it. The expected bodies and sentences are compared word for word, so changing a
 * text in the service means changing it here too.
 */
#include "side_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>

#include "platform/async/with_timeout.h"
#include "platform/time/clock.h"
#include "services/chat/image_take_service.h"
#include "picture_bytes.h"

using namespace qh;
using namespace std::chrono_literals;
using test::runTask;

namespace {

class ImageTakeServiceTest : public test::SideServiceTest {
protected:
    QList<test::RecordedRequest> frames() const { return server.requestsTo("POST", "/api/studio/gen-frame"); }
    // Whether the service has gone to sleep until exactly `at` (its only timer).
    static bool sleepsUntil(platform::ManualClock &clock, platform::Timestamp at) {
        // Exactly one timer must be pending. With a second one, nextDue() could belong to
        // something else, and the next advance would wake the wrong wait.
        return test::waitUntil([&] { return clock.pendingTimers() == 1 && clock.nextDue() == at; });
    }
};

TEST(ImageTakeBody, EditNeedsReferencesAndReferencesAreSentWithoutEdit) {
    const QStringList refs{"https://a.test/r.png"};
    // An edit without references turns into a plain request, with neither the edit field nor the
    // long instruction. The empty model name is left out as well. Comparing the dumped text also
    // fixes the order of the keys.
    EXPECT_EQ(ImageTakeService::requestBody("1:1", true, "make it blue", {}, QString()).dump(),
              R"({"prompt":"make it blue","aspectRatio":"1:1","surface":"agent_chat"})");
    EXPECT_EQ(ImageTakeService::requestBody("9:16", false, "a cat", refs, QStringLiteral("m2")).dump(),
              R"({"prompt":"a cat","aspectRatio":"9:16","referenceImages":["https://a.test/r.png"],"model":"m2","surface":"agent_chat"})");
    const Json edit = ImageTakeService::requestBody("4:5", true, "make it blue", refs, std::nullopt);
    EXPECT_EQ(test::keysOf(edit),
              QStringList({"prompt", "aspectRatio", "referenceImages", "surface", "edit"}));
    // An edit puts a fixed instruction in front of the user's words, which follow unchanged at the
    // end.
    EXPECT_EQ(edit["prompt"],
              "Edit the reference image as instructed. Preserve the identity, face, pose, composition, and core subjects "
              "from the source image. Apply only the requested transformation; do not invent extra props, settings, "
              "lighting, weather, or characters. make it blue");
    EXPECT_EQ(edit["edit"], true);
}

TEST(ImageTakeBody, BackoffGrowsByTwoAndAHalfSecondsUpToFifteen) {
    // The wait is n * 2500 ms with a ceiling of 15000: n = 3 gives 7500, n = 6 just reaches the
    // ceiling, and n = 7 would give 17500 but stays at 15000.
    const int expected[] = {2500, 5000, 7500, 10000, 12500, 15000, 15000, 15000};
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(ImageTakeService::backoffAfter(n).count(), expected[n - 1]) << n;
    // Only the shape of the key is checked: the prefix and two groups of digits and lower-case
    // letters.
    const QRegularExpression form(QStringLiteral("^imgtake-[0-9a-z]+-[0-9a-z]+$"));
    EXPECT_TRUE(form.match(ImageTakeService::idempotencyKey()).hasMatch()) << ImageTakeService::idempotencyKey().toStdString();
}

TEST_F(ImageTakeServiceTest, RetriesTimeOutsAndBusyAnswersWithTheSameKeyAndGrowingWaits) {
    platform::ScopedManualClock clock;
    signIn();
    // One answer for each of the three attempts. The first request is left unanswered, so nothing
    // but the clock can end it.
    server.on("POST", "/api/studio/gen-frame")
        .reply(test::FakeReply::never())
        .reply(503, "")
        .reply(200, R"({"url":"https://cdn.test/p.png","modelId":"m7"})");
    const platform::Timestamp t0 = clock->now();
    // Turns an offset from t0 into a timestamp in microseconds; 2500 ms becomes t0 + 2500000.
    auto at = [&](std::chrono::milliseconds d) { return platform::Timestamp::fromMicros(t0.micros() + d.count() * 1000); };
    test::Pending<ImageTake> take(ImageTakeService::generate("1:1", false, "a cat", {}));
    ASSERT_TRUE(server.waitForRequest("POST", "/api/studio/gen-frame"));
    // The sleep has to be seen before the clock moves. A timer set after the advance would count
    // from the later time and fall due too late for the checks below.
    ASSERT_TRUE(sleepsUntil(clock.clock, at(150s))) << "the attempt's time limit";
    clock->advance(150s);  // the unanswered attempt times out
    // 150 s for the attempt plus the first wait of 2.5 s. The next request must not go out before
    // that, so the count is still 1.
    ASSERT_TRUE(sleepsUntil(clock.clock, at(152'500ms))) << "then 2.5 s";
    EXPECT_EQ(frames().size(), 1);
    clock->advance(2500ms);
    ASSERT_TRUE(server.waitForRequest("POST", "/api/studio/gen-frame"));
    // 152.5 s plus the second wait of 5 s. As this is the only pending timer, the time limit of
    // the answered attempt must be gone too.
    ASSERT_TRUE(sleepsUntil(clock.clock, at(157'500ms))) << "the 503 came back: then 5 s";
    EXPECT_EQ(frames().size(), 2);
    clock->advance(5000ms);
    ASSERT_TRUE(server.waitForRequest("POST", "/api/studio/gen-frame"));
    ASSERT_TRUE(test::waitUntil([&] { return take.done(); }));
    ASSERT_TRUE(take.value()) << "failed";
    EXPECT_EQ(*take.value(), (ImageTake{"https://cdn.test/p.png", QStringLiteral("m7")}));

    const auto sent = frames();
    ASSERT_EQ(sent.size(), 3);
    // The unanswered attempt times out after 150 s; then waits of 2.5 s and 5 s.
    EXPECT_EQ(sent[0].time, t0);
    EXPECT_EQ(sent[1].time, at(152'500ms));
    EXPECT_EQ(sent[2].time, at(157'500ms));
    // An idempotency key that stays the same marks the attempts as one order, so a server that
    // honours it does not make the picture again for a retry.
    for (const auto &r : sent) {
        EXPECT_EQ(r.header("Idempotency-Key"), sent.first().header("Idempotency-Key"));
        EXPECT_EQ(bearerUid(r.header("Authorization")), "ann");
        EXPECT_EQ(r.header("Content-Type"), "application/json");
    }
}

TEST_F(ImageTakeServiceTest, StopsRetryingAfterTheWindowAndWordsTheLastAnswer) {
    platform::ScopedManualClock clock;
    signIn();
    server.on("POST", "/api/studio/gen-frame").reply(503, R"({"statusMessage":"Generator busy"})");
    test::Pending<ImageTake> take(ImageTakeService::generate("1:1", false, "a cat", {}));
    ASSERT_TRUE(server.waitForRequest("POST", "/api/studio/gen-frame"));
    // One jump carries the clock past the whole retry window. The task then ends after a second
    // attempt, and its error carries the sentence from the server's last body.
    clock->advance(1201s);
    ASSERT_TRUE(test::waitUntil([&] { return take.done(); }));
    EXPECT_EQ(ImageTakeService::messageFor(take.error()), "Generator busy");
    EXPECT_EQ(frames().size(), 2);
}

TEST_F(ImageTakeServiceTest, RefusalsAndBadAnswersFailWithTheirSentence) {
    // runTask rethrows what the task threw, and messageFor turns it into the sentence a user would
    // see. A task that succeeds yields "(no error)", which matches no expected text, so an
    // unexpected success fails the check.
    auto messageOf = [](QCoro::Task<ImageTake> task) {
        try {
            runTask(std::move(task));
        } catch (const std::exception &e) {
            return ImageTakeService::messageFor(e);
        }
        return QStringLiteral("(no error)");
    };
    // Has to run before signIn(): without a session the call fails before any request is sent.
    EXPECT_EQ(messageOf(ImageTakeService::generate("1:1", false, "x", {})), "Sign in again, then try once more.");
    EXPECT_TRUE(frames().isEmpty());
    signIn();
    // statusMessage wins over message, and a 400 that speaks of needing and having credits is
    // worded as a lack of credits. A 200 can fail too: an ftp link or an empty body counts as a
    // missing link, while a body that is not JSON gets the general sentence.
    const struct {
        int status;
        const char *body;
        const char *message;
    } cases[] = {
        {403, R"({"statusMessage":"Not allowed","message":"other"})", "Not allowed"},
        {400, R"({"message":"You need 12 credits but have 3"})", "Not enough credits for another take. Top up, then try again."},
        {500, "", "The picture could not be made. Try again."},
        {200, R"({"url":"ftp://x.test/p.png"})", "The picture came back without a link. Try again."},
        {200, "", "The picture came back without a link. Try again."},
        {200, "<html>", "Couldn't make a new take. Try again."},
    };
    for (const auto &c : cases) {
        server.on("POST", "/api/studio/gen-frame").reply(c.status, c.body);
        EXPECT_EQ(messageOf(ImageTakeService::generate("1:1", false, "x", {})), c.message) << c.body;
    }
}

TEST(ImageTakeWords, ReasonAndMessageTables) {
    // A 402 means too few credits whatever its body says, and the need/have wording is recognised
    // in capitals and with decimals. Status 0 is worded as a lost connection. An array has no
    // message field to read, so the default applies, while a numeric message is shown as text.
    const struct {
        int status;
        const char *body;
        const char *reason;
    } reasons[] = {
        {402, R"({"message":"whatever"})", "Not enough credits for another take. Top up, then try again."},
        {400, R"({"message":"NEED 1.5 and HAVE 0"})", "Not enough credits for another take. Top up, then try again."},
        {0, "", "Could not reach Quarnhold. Check your connection and try again."},
        {418, R"(["message"])", "The picture could not be made. Try again."},
        {418, R"({"message":7})", "7"},
    };
    for (const auto &r : reasons) EXPECT_EQ(ImageTakeService::reasonFor(r.status, r.body), r.reason) << r.body;
    // The caller's fallback takes the place of the default sentence when the body offers none.
    EXPECT_EQ(ImageTakeService::reasonFor(500, "", "Own fallback"), "Own fallback");

    EXPECT_EQ(ImageTakeService::messageFor(ImageTakeException("Mine")), "Mine");
    EXPECT_EQ(ImageTakeService::messageFor(platform::TimeoutError()),
              "This is taking longer than usual. Give it a minute before trying again.");
    // Plain runtime errors are told apart by their text alone. These two read as a lost
    // connection, and one that matches nothing gets the caller's fallback.
    EXPECT_EQ(ImageTakeService::messageFor(std::runtime_error("SocketException: reset")),
              "Could not reach Quarnhold. Check your connection and try again.");
    EXPECT_EQ(ImageTakeService::messageFor(std::runtime_error("Connection closed")),
              "Could not reach Quarnhold. Check your connection and try again.");
    EXPECT_EQ(ImageTakeService::messageFor(std::runtime_error("odd"), "Fallback"), "Fallback");
}

TEST(ImageTakeAspect, NearestLabelKeepsTheEarlierOnTies) {
    // A side of zero or less gives an empty label, and 3000 by 1000 settles for the widest match,
    // 16:9. The ratio of 1000 by 1118 is 0.8945: the plain difference is smaller to 4:5 (0.094)
    // than to 1:1 (0.106), yet 1:1 is expected. Measured as a proportion, 1:1 is just closer,
    // 1.1180 against 1.1181, so replacing the measure by a simple subtraction breaks this row.
    const struct {
        int w, h;
        const char *label;
    } cases[] = {{1080, 1920, "9:16"}, {1000, 1000, "1:1"}, {0, 500, ""}, {500, -1, ""},
                 {1920, 1080, "16:9"}, {800, 1000, "4:5"}, {3000, 1000, "16:9"}, {1000, 1118, "1:1"}};
    for (const auto &c : cases) EXPECT_EQ(ImageTakeService::nearestAspect(c.w, c.h), c.label) << c.w << "x" << c.h;
}

TEST_F(ImageTakeServiceTest, AspectOfAPictureAtAnAddress) {
    // 108 by 192 is exactly 9:16.
    const QByteArray png = qh::test::pngBytes(108, 192);
    server.on("GET", "/p.png").reply(test::FakeReply::text(200, png, "image/png"));
    server.on("GET", "/text").reply(test::FakeReply::text(200, "hello"));
    server.on("GET", "/gone").reply(404, "{}");
    EXPECT_EQ(runTask(ImageTakeService::aspectOfUrl(server.url("/p.png").toString())), "9:16");
    // Content that is no picture, an error status and addresses that are not http or https all end
    // in an empty label, not in an exception.
    EXPECT_EQ(runTask(ImageTakeService::aspectOfUrl(server.url("/text").toString())), "");
    EXPECT_EQ(runTask(ImageTakeService::aspectOfUrl(server.url("/gone").toString())), "");
    EXPECT_EQ(runTask(ImageTakeService::aspectOfUrl("file:///etc/passwd")), "");
    EXPECT_EQ(runTask(ImageTakeService::aspectOfUrl("httpx://host.test/p.png")), "");
}

TEST(ImageTakeContext, NewTakesGoLastOnceAndOtherKeysStay) {
    const Json context = Json::parse(R"({"isEdit":true,"model":"old","takes":["a","","b",3,"n"],"cardKind":"x"})");
    // The empty string and the number 3 are dropped from the takes, and "n", already in the list,
    // is not added twice. That leaves a, b, n, so the index is 2 and the count 3. "src" stays out
    // because there were takes already, and without a new model the old one remains.
    const Json out = ImageTakeService::contextWithNewTake(context, "src", "n", "1:1", std::nullopt, "p", {"r"});
    EXPECT_EQ(out, Json::parse(R"({"isEdit":true,"model":"old","takes":["a","b","n"],"cardKind":"image-gen",
                                  "prompt":"p","references":["r"],"aspectRatio":"1:1","takeIndex":2,"takeCount":3})"));
    EXPECT_EQ(test::keysOf(out).first(), "isEdit");

    // With neither a context nor a source picture, the new take is the only one, at index 0.
    const Json fresh = ImageTakeService::contextWithNewTake(std::nullopt, "", "n", "9:16", QStringLiteral("m1"), "p", {});
    EXPECT_EQ(fresh["takes"], Json::array({"n"}));
    EXPECT_EQ(fresh["takeIndex"], 0);
    EXPECT_EQ(fresh["takeCount"], 1);
    EXPECT_EQ(fresh["model"], "m1");

    // When the list of takes is empty, the source picture goes in first and the new take follows
    // it.
    const Json fromSource = ImageTakeService::contextWithNewTake(Json::parse(R"({"takes":[]})"), "src", "n", "1:1", std::nullopt, "p", {});
    EXPECT_EQ(fromSource["takes"], Json::array({"src", "n"}));
}

} // namespace
