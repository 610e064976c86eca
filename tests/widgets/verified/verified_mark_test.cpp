/*
 * Tests the verified badge: its sizes and link, the state object that decides whether it shows,
 * and the two QML views. A scripted lookup, registered for the state to use, answers on a manual
 * clock, so a test makes a state, lets time pass with settle and reads shown(). The host's verdict
 * comes first, then the lookup's cache, and the lookup is asked only when neither decides.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "base/config/env_config.h"
#include "message_capture.h"
#include "pointer_input.h"
#include "platform/async/sleep_for.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/reach/verified_lookup.h"
#include "widgets/verified/verified_mark.h"
#include "widgets/verified/verified_mark_for_state.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// Answers from a script 40 ms after the batch leaves (100 ms after the first ask, on the
// manual clock), counting the asks; a batch with an unscripted id has no answer.
class ScriptedLookup : public VerifiedLookup {
public:
    // An id mapped to false is left out of the returned set, which is still an answer; an id
    // missing here turns the whole batch into nullopt, a failed lookup.
    QHash<QString, bool> answers;
    QStringList asked;

protected:
    // The ids are taken by value because they are read again after the suspension. The script is
    // also read only after the wait, so a test can add an answer once the ask is already under
    // way.
    QCoro::Task<std::optional<QSet<QString>>> askBatch(QStringList userIds) override {
        asked << userIds;
        auto waiting = platform::sleepFor(40ms);
        co_await std::move(waiting);
        QSet<QString> verified;
        for (const QString &id : userIds) {
            if (!answers.contains(id)) co_return std::nullopt;
            if (answers.value(id)) verified.insert(id);
        }
        co_return verified;
    }
};

struct VerifiedMarkForTest : ::testing::Test {
    platform::ScopedManualClock clock;
    std::shared_ptr<ScriptedLookup> lookup = std::make_shared<ScriptedLookup>();

    VerifiedMarkForTest() {
        platform::Registry::instance().put<VerifiedLookup>(lookup);
    }
    void settle(platform::Micros d = 0ms) {
        // The first drain lets queued work start its waits before the clock moves; the second
        // delivers the answers whose waits have just ended.
        test::drainEvents();
        clock->advance(d);
        test::drainEvents();
    }
    std::unique_ptr<VerifiedMarkForState> make(const QString &userId, std::optional<bool> verified = std::nullopt) {
        auto state = std::make_unique<VerifiedMarkForState>();
        // Follows the order QML uses when it creates an object: both properties are set between
        // classBegin and componentComplete, so id and verdict are known by the time the state is
        // complete.
        state->classBegin();
        state->setUserId(userId);
        state->setVerified(verified);
        state->componentComplete();
        return state;
    }
};

} // namespace

TEST(VerifiedMark, NamedSizesAndTheirTextForms) {
    struct Row { VerifiedMarkSize size; std::optional<double> pixels; double expected; const char *text; };
    const Row rows[] = {
        {VerifiedMarkSize::tiny, std::nullopt, 13, "VerifiedMarkSize.tiny"},
        {VerifiedMarkSize::small, std::nullopt, 14, "VerifiedMarkSize.small"},
        {VerifiedMarkSize::medium, std::nullopt, 18, "VerifiedMarkSize.medium"},
        {VerifiedMarkSize::tiny, 20.0, 20, "VerifiedMarkSize.tiny"},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(VerifiedMark::pixelsFor(r.size, r.pixels), r.expected) << r.text;
        EXPECT_EQ(VerifiedMark::sizeText(r.size), QString::fromLatin1(r.text));
    }
}

TEST(VerifiedMark, OpensTheReachPageAndOnlyLogsAFailure) {
    EnvConfig::ScopedOverride origins(std::nullopt, QStringLiteral("https://site.test"));
    QList<QUrl> opened;
    VerifiedMark::setOpenerForTesting([&](const QUrl &url) { opened << url; return true; });
    VerifiedMark::openExplainer();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl("https://site.test/reach"));

    // The opener throws on purpose: openExplainer must catch it and put its text in the log, since
    // an exception getting out would fail the test.
    VerifiedMark::setOpenerForTesting([](const QUrl &) -> bool { throw std::runtime_error("no browser"); });
    test::MessageCapture log;
    VerifiedMark::openExplainer();
    VerifiedMark::setOpenerForTesting({});
    EXPECT_TRUE(log.texts().contains("[verified] in-app browser failed for https://site.test/reach: no browser"))
        << log.texts().join('\n').toStdString();
}

TEST_F(VerifiedMarkForTest, HostVerdictWinsOverTheCacheAndAsksNothing) {
    lookup->remember("u1", true);
    EXPECT_TRUE(make("", true)->shown()) << "a true verdict with no id still shows";
    EXPECT_FALSE(make("u1", false)->shown()) << "a false verdict hides whatever the cache says";
    EXPECT_FALSE(make("   ")->shown());
    // One second is well past the 100 ms an ask needs, so an empty list means none was made.
    settle(1s);
    EXPECT_TRUE(lookup->asked.isEmpty());
}

TEST_F(VerifiedMarkForTest, CachedAnswerShowsAtOnceAndAnUnknownIdAfterTheAnswer) {
    lookup->remember("known", true);
    EXPECT_TRUE(make(" known ")->shown());

    lookup->answers.insert("fresh", true);
    auto state = make("fresh");
    EXPECT_FALSE(state->shown());
    settle(100ms);
    EXPECT_TRUE(state->shown());
    EXPECT_EQ(lookup->asked, QStringList({"fresh"}));

    // A failed lookup answers false: no badge, nothing cached.
    auto failing = make("nobody");
    settle(100ms);
    EXPECT_FALSE(failing->shown());
    EXPECT_FALSE(lookup->cached("nobody").has_value());
}

TEST_F(VerifiedMarkForTest, ALateAnswerForAPreviousIdIsDropped) {
    lookup->remember("a", true);
    lookup->answers.insert("b", false);
    lookup->answers.insert("c", true);
    auto state = make("a");
    EXPECT_TRUE(state->shown());
    state->setUserId("c");
    EXPECT_FALSE(state->shown()) << "hidden until the new id's answer";
    // c is asked at 0 ms and due at 100 ms; b takes over at 50 ms, and by 150 ms the true for c
    // has come in for an id no longer set. Both ids are scripted up front, since an unscripted one
    // would void a batch they share.
    settle(50ms);
    state->setUserId("b");
    settle(100ms);
    EXPECT_FALSE(state->shown()) << "the answer for c arrived after the id moved on";

    // The host giving a verdict while an ask runs also wins over the answer.
    auto verdict = make("c2");
    lookup->answers.insert("c2", true);
    verdict->setVerified(false);
    settle(200ms);
    EXPECT_FALSE(verdict->shown());
}

TEST_F(VerifiedMarkForTest, ViewTakesNoSpaceWhileHiddenAndAddsTheGapWhenShown) {
    lookup->remember("v", true);
    test::QmlHarness h;
    QObject *root = h.load("VerifiedMarkFor.qml", {{"userId", "v"}, {"pixels", 20}, {"size", 0}, {"leadingGap", 6}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    auto *item = qobject_cast<QQuickItem *>(root);
    auto *mark = h.find<QQuickItem>("verifiedMark");
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->width(), 20);
    EXPECT_EQ(mark->x(), 6);
    EXPECT_EQ(item->width(), 26);

    // A negative gap counts as 0, so the width goes from 6 + 20 = 26 to 20.
    item->setProperty("leadingGap", -4);
    EXPECT_EQ(mark->x(), 0);
    EXPECT_EQ(item->width(), 20);

    // The new id has no cached answer and the clock stands still, so the view stays hidden and
    // collapses to nothing.
    item->setProperty("userId", "someone-else");
    EXPECT_EQ(item->width(), 0);
    EXPECT_EQ(item->height(), 0);
}

TEST_F(VerifiedMarkForTest, OnlyAnInteractiveBadgeTakesTapsAndIsAButton) {
    EnvConfig::ScopedOverride origins(std::nullopt, QStringLiteral("https://site.test"));
    QList<QUrl> opened;
    VerifiedMark::setOpenerForTesting([&](const QUrl &url) { opened << url; return true; });
    for (const bool interactive : {false, true}) {
        test::QmlHarness h;
        QObject *root = h.load("VerifiedMark.qml", {{"interactive", interactive}, {"size", 2}});
        ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
        auto *tap = h.find<QQuickItem>("verifiedMarkTap");
        ASSERT_NE(tap, nullptr);
        EXPECT_EQ(tap->property("enabled").toBool(), interactive) << "MouseArea's own enabled, not the item's";
        EXPECT_EQ(qobject_cast<QQuickItem *>(root)->width(), 18);
        // Both passes click, yet exactly one address is expected at the end: the click on the
        // badge that is not interactive must open nothing.
        test::clickItem(qobject_cast<QQuickItem *>(root));
    }
    VerifiedMark::setOpenerForTesting({});
    EXPECT_EQ(opened, QList<QUrl>({QUrl("https://site.test/reach")}));
}
