/*
 * Checks the idle limits of the companion's look and night runs against a clock the test moves by
 * hand. Each run starts detached under watch(), which records its end in a shared Outcome, while a
 * fake model either stalls or keeps streaming. The test advances the clock only after the model
 * has reported, through a shared flag, that it was asked.
 */
#include <gtest/gtest.h>

#include "app/app_companion.h"
#include "platform/async/cancellation_token.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/async/sleep_for.h"
#include "platform/async/with_timeout.h"
#include "services/agent/loop/inference_client.h"
#include "run_task.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// How a run ended, watched from outside while the test moves the clock.
struct Outcome {
    // Set last, so once it is true the other two fields are final.
    bool over = false;
    bool timedOut = false;
    QString reply;
};

using Runner = std::function<QCoro::Task<QString>(LocalAgentLoop::ModelCall)>;

// Everything is taken by value because the coroutine runs on after start() has returned.
QCoro::Task<> watch(Runner run, LocalAgentLoop::ModelCall model, std::shared_ptr<Outcome> out) {
    try {
        QCoro::Task<QString> running = run(std::move(model));
        out->reply = co_await std::move(running);
    } catch (const platform::TimeoutError &) {
        // Only a timeout is recorded. Any other exception leaves the function before `over` is
        // set, so the test's wait for the end fails.
        out->timedOut = true;
    }
    out->over = true;
}

QCoro::Task<QString> lookReply(LocalAgentLoop::ModelCall model) {
    QCoro::Task<DesktopCompanion::ThinkResult> looking = AppCompanion::look("be brief", "it is noon", std::move(model));
    const DesktopCompanion::ThinkResult r = co_await std::move(looking);
    co_return r.reply;
}

// night() returns no text, so the reply is gathered from its events to fit the Runner shape that
// lookReply shares.
QCoro::Task<QString> nightReply(LocalAgentLoop::ModelCall model) {
    auto words = std::make_shared<QString>();
    QCoro::Task<> working = AppCompanion::night("read pages", "about tea", [words](const QString &type, const QString &text,
                                                                                 const QString &, const Json &, std::optional<double>) {
        // Other event types are ignored: streamed words alone leave the reply empty.
        if (type == QLatin1String("done")) *words += text;
    }, std::move(model));
    co_await std::move(working);
    QString out = *words;
    co_return out;
}

// A model that never answers until its call is stopped.
LocalAgentLoop::ModelCall stalls(std::shared_ptr<bool> asked) {
    return [asked](InferenceRequest req) -> QCoro::Task<InferenceResult> {
        *asked = true;
        auto released = std::make_shared<platform::ResultSlot<void>>();
        // Cancelling fills the slot, which lets the wait below end and the coroutine finish
        // instead of staying suspended.
        auto sub = platform::onCancel(req.cancel, [released] { released->setValue({}); });
        co_await released->wait();
        co_return InferenceResult();
    };
}

// A model that streams a word every `gap`, three times, then ends its reply.
LocalAgentLoop::ModelCall talksEvery(std::chrono::seconds gap, std::shared_ptr<bool> asked) {
    // With a gap of 50 s the words come at 0, 50 and 100 s and the reply ends at 150 s.
    return [gap, asked](InferenceRequest req) -> QCoro::Task<InferenceResult> {
        *asked = true;
        for (int i = 0; i < 3; ++i) {
            // This is the event that must restart the idle limit.
            req.onText(QStringLiteral("tea "));
            co_await platform::sleepFor(gap);
        }
        InferenceResult r;
        r.content = QStringLiteral("tea tea tea ");
        co_return r;
    };
}

class AppCompanionLimits : public test::SignedInCloudTest {
protected:
    void SetUp() override { signIn("ada"); }
    // The returned Outcome is shared with the detached run, so the test can poll it while the run
    // is still going.
    std::shared_ptr<Outcome> start(Runner run, LocalAgentLoop::ModelCall model) {
        auto out = std::make_shared<Outcome>();
        platform::fireAndForget(watch(std::move(run), std::move(model), out), QStringLiteral("test"));
        settle();
        return out;
    }
};

} // namespace

TEST_F(AppCompanionLimits, ARunIsStoppedOnlyAfterItsIdleLimitWithoutAnEvent) {
    struct Case {
        const char *name;
        Runner run;
        std::chrono::seconds limit;
    };
    // Both runs go through the same checks, each with its own limit.
    const Case cases[] = {{"look", lookReply, AppCompanion::LookIdleLimit}, {"night", nightReply, AppCompanion::NightIdleLimit}};
    for (const Case &c : cases) {
        // Silent: given up exactly at the limit.
        auto asked = std::make_shared<bool>(false);
        auto silent = start(c.run, stalls(asked));
        // Time moved before the model is asked would not measure its silence.
        ASSERT_TRUE(test::waitUntil([&] { return *asked; })) << c.name;
        // For a limit of 60 s this goes to 59 s, where the run must still be alive; the next
        // second must end it.
        advance(c.limit - 1s);
        EXPECT_FALSE(silent->over) << c.name << " stopped before its limit";
        advance(1s);
        // The timeout still has to travel through the awaiting coroutines, so the end is polled
        // for rather than read at once.
        EXPECT_TRUE(test::waitUntil([&] { return silent->over; })) << c.name;
        EXPECT_TRUE(silent->timedOut) << c.name;

        // Talking: a word just inside the limit each time keeps it going past the limit in all.
        *asked = false;
        auto talking = start(c.run, talksEvery(c.limit - 10s, asked));
        ASSERT_TRUE(test::waitUntil([&] { return *asked; })) << c.name;
        // One step per gap lets each word arrive before time moves on. A single jump of all three
        // gaps could pass the idle limit with no word in between.
        for (int i = 0; i < 3; ++i) advance(c.limit - 10s);
        EXPECT_TRUE(test::waitUntil([&] { return talking->over; })) << c.name;
        EXPECT_FALSE(talking->timedOut) << c.name << " was cut although words kept coming";
        // Shows that the run ended with the model's words, not merely without a timeout.
        EXPECT_TRUE(talking->reply.contains("tea")) << c.name << ": " << talking->reply.toStdString();
    }
}
