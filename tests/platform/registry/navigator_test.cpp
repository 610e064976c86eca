/*
 * Drives a Navigator with a small route table and checks its page stack, its modals, the results
 * it hands to callers and the registry entries tied to its pages. A push or a modal returns a task
 * that completes when that page or modal leaves; watch() stores the outcome, and drainEvents()
 * must run before a result can be read. The later tests cover PendingResult and MessageHost
 * directly, with a manual clock so that message durations are exact to the millisecond.
 */
#include <gtest/gtest.h>

#include "platform/registry/navigator.h"
#include "platform/registry/page_events.h"
#include "platform/registry/pending_result.h"
#include "platform/registry/registry.h"
#include "run_task.h"

using namespace qh::platform;
using namespace std::chrono_literals;
using qh::test::drainEvents;

namespace {

// Starts the task and hands back where its result will land; safe when the test ends first.
std::shared_ptr<std::optional<QVariant>> watch(QCoro::Task<QVariant> task) {
    // Two levels of emptiness matter here: an empty optional means the task has not completed,
    // while an optional holding a null QVariant means it completed without a result.
    auto out = std::make_shared<std::optional<QVariant>>();
    // Task and pointer are passed as parameters because a coroutine keeps its parameters in its
    // own frame; captures would die with this temporary lambda while the coroutine is still
    // suspended.
    [](QCoro::Task<QVariant> t, std::shared_ptr<std::optional<QVariant>> o) -> QCoro::Task<> {
        *o = co_await std::move(t);
    }(std::move(task), out);
    return out;
}

struct StoryController {
    QString id;
};

class NavigatorTest : public ::testing::Test {
protected:
    // "/character/:id" is listed ahead of "/character/new" so that the literal route cannot win
    // merely by coming first. The routes without a source are enough for tests that look only at
    // the stack.
    NavigatorTest() : nav(registry) {
        nav.setRoutes({
            Route{.pattern = "/home", .source = QUrl("qrc:/test/Home.qml")},
            Route{.pattern = "/chat"},
            Route{.pattern = "/character/:id",
                  .properties = [](const Page &p) { return QVariantMap{{"storyId", p.params.value("id")}}; }},
            Route{.pattern = "/character/new"},
            Route{.pattern = "/scenario/:id"},
            Route{.pattern = "/story",
                  .binding = [](Registry &r) { r.put(std::make_shared<StoryController>()); }},
        });
    }
    QStringList names() const {
        QStringList out;
        for (const Page &p : nav.pages()) out << p.name;
        return out;
    }
    // Declared before nav because nav is built from it, and members are destroyed in reverse
    // order, so the registry outlives the navigator.
    Registry registry;
    Navigator nav;
};

} // namespace

TEST_F(NavigatorTest, ResolvesNamesToRoutesWithDecodedParameters) {
    struct Case {
        QString name;
        QString pattern;
        QVariantMap params;
    };
    const std::vector<Case> cases = {
        {"/home", "/home", {}},
        {"/home/", "/home", {}},
        {"/character/a%20b", "/character/:id", {{"id", "a b"}}},
        {"/character/%E2%9C%93", "/character/:id", {{"id", QString(QChar(0x2713))}}},
        {"/character/new", "/character/new", {}},  // a literal route wins over a parameter
        {"/scenario/", "/scenario/:id", {{"id", ""}}},
        {"/scenario", "/scenario/:id", {{"id", ""}}},
        {"/chat?with=ann%20lee&id=3", "/chat", {{"with", "ann lee"}, {"id", "3"}}},
        {"/character/7?id=9", "/character/:id", {{"id", "7"}}},  // the path parameter wins
    };
    for (const Case &c : cases) {
        // A trailing slash, a missing last parameter and a query all still match a route. For
        // "/character/7?id=9" the path gives id "7" and the query's "9" is dropped, while the page
        // keeps the name exactly as it was asked for.
        std::optional<Page> page = nav.resolve(c.name);
        ASSERT_TRUE(page) << c.name.toStdString();
        EXPECT_EQ(page->pattern, c.pattern) << c.name.toStdString();
        EXPECT_EQ(page->params, c.params) << c.name.toStdString();
        EXPECT_EQ(page->name, c.name);
    }
    // Rejected in turn: an unknown path, a segment too many after a literal, a segment too many
    // after a parameter, an empty name, and a name without its leading slash.
    for (const QString name : {"/nope", "/home/extra", "/character/1/2", "", "home"}) {
        EXPECT_FALSE(nav.resolve(name)) << name.toStdString();
    }
}

TEST_F(NavigatorTest, PushCompletesWithTheResultGivenToBack) {
    nav.push("/home");
    auto result = watch(nav.push("/character/a%20b", QVariantMap{{"from", "menu"}}));
    ASSERT_EQ(nav.depth(), 2);
    // The route's properties callback sees parameters that are already decoded, so "a%20b" arrives
    // as "a b".
    EXPECT_EQ(nav.top()->properties, (QVariantMap{{"storyId", "a b"}}));
    EXPECT_EQ(nav.top()->arguments.toMap().value("from"), "menu");
    EXPECT_EQ(nav.top()->source, QUrl()) << "a route without a component opens the placeholder";

    EXPECT_TRUE(nav.back(42));
    EXPECT_FALSE(*result) << "the result must arrive from the event loop, not inside back()";
    drainEvents();
    EXPECT_EQ(*result, QVariant(42));
    EXPECT_EQ(names(), QStringList{"/home"});

    EXPECT_FALSE(nav.back()) << "the first page stays";
    EXPECT_EQ(nav.depth(), 1);
}

TEST_F(NavigatorTest, PagesRemovedOtherwiseCompleteWithNull) {
    nav.push("/home");
    auto replaced = watch(nav.push("/chat"));
    nav.replace("/character/1");
    EXPECT_EQ(names(), (QStringList{"/home", "/character/1"}));
    auto cleared = watch(nav.push("/chat"));
    nav.replaceAll("/scenario/x");
    EXPECT_EQ(names(), QStringList{"/scenario/x"});
    drainEvents();
    // Checks that both tasks completed at all; only then does a null value say anything about the
    // result.
    ASSERT_TRUE(*replaced && *cleared);
    EXPECT_TRUE((*replaced)->isNull());
    EXPECT_TRUE((*cleared)->isNull());
}

TEST_F(NavigatorTest, PagesHearWhenTheyAreCoveredAndUncovered) {
    QStringList events;
    QObject::connect(&PageEvents::of(nav), &PageEvents::pageCovered, &nav, [&](int id) { events << QStringLiteral("covered %1").arg(id); });
    QObject::connect(&PageEvents::of(nav), &PageEvents::pageUncovered, &nav, [&](int id) { events << QStringLiteral("uncovered %1").arg(id); });
    nav.push("/home");
    EXPECT_TRUE(events.isEmpty()) << "the first page is opened, not uncovered";
    // Ids are compared instead of names because two pages can be opened under the same name.
    const int home = nav.top()->id;
    nav.push("/chat");
    const int chat = nav.top()->id;
    EXPECT_EQ(events, QStringList{QStringLiteral("covered %1").arg(home)});
    events.clear();
    nav.replace("/character/1");
    EXPECT_TRUE(events.isEmpty()) << "a replaced top leaves the page below covered: " << events.join(", ").toStdString();
    EXPECT_NE(nav.top()->id, chat);
    nav.back();
    EXPECT_EQ(events, QStringList{QStringLiteral("uncovered %1").arg(home)});
    events.clear();
    nav.push("/chat");
    nav.push("/scenario/x");
    // Index 0 is the bottom of the stack, so this is the "/chat" page between "/home" and
    // "/scenario/x".
    const int second = nav.pages().at(1).id;
    events.clear();
    nav.replaceAll("/home");
    EXPECT_TRUE(events.isEmpty()) << "pages that leave are neither covered nor uncovered: " << events.join(", ").toStdString();
    EXPECT_NE(nav.top()->id, second);
}

TEST_F(NavigatorTest, UnknownRouteLeavesTheStackAndCompletesWithNull) {
    nav.push("/home");
    int changed = 0;
    // Connected after the first push, so the counter sees only what the two failed calls do.
    QObject::connect(&nav, &Navigator::stackChanged, &nav, [&] { ++changed; });
    EXPECT_TRUE(qh::test::runTask(nav.push("/missing")).isNull());
    EXPECT_TRUE(qh::test::runTask(nav.replaceAll("/missing")).isNull());
    EXPECT_EQ(names(), QStringList{"/home"});
    EXPECT_EQ(changed, 0);
}

TEST_F(NavigatorTest, BackClosesTheModalOnTopBeforeAnyPage) {
    nav.push("/home");
    nav.push("/chat");
    auto dialog = watch(nav.showDialog(QUrl("qrc:/test/Confirm.qml"), {{"title", "Sure?"}}));
    auto sheet = watch(nav.showBottomSheet(QUrl("qrc:/test/Pick.qml")));
    ASSERT_EQ(nav.modals().count(), 2);

    // Modals close from the newest down: the sheet takes "picked", then the dialog takes true, and
    // both pages stay.
    EXPECT_TRUE(nav.back("picked"));
    EXPECT_TRUE(nav.back(true));
    EXPECT_EQ(nav.depth(), 2) << "a page left while modals were open";
    drainEvents();
    EXPECT_EQ(*sheet, QVariant("picked"));
    EXPECT_EQ(*dialog, QVariant(true));

    // Barrier taps close only dismissible modals, with null.
    auto locked = watch(nav.showDialog(QUrl("qrc:/test/Loader.qml"), {}, Modal{.dismissible = false}));
    const int id = nav.modals().topId();
    // A refused dismiss must leave the modal open, since the close on the next line still has to
    // find it and deliver "done".
    EXPECT_FALSE(nav.modals().dismiss(id));
    EXPECT_TRUE(nav.modals().close(id, "done"));
    EXPECT_FALSE(nav.modals().close(id)) << "a modal closes once";
    drainEvents();
    EXPECT_EQ(*locked, QVariant("done"));

    // A whole-stack replacement closes the modals too.
    auto dropped = watch(nav.showDialog(QUrl("qrc:/test/Confirm.qml")));
    nav.replaceAll("/home");
    drainEvents();
    EXPECT_EQ(nav.modals().count(), 0);
    ASSERT_TRUE(*dropped);
    EXPECT_TRUE((*dropped)->isNull());
}

TEST_F(NavigatorTest, PageScopesTakeTheirRegistrationsAlong) {
    nav.push("/home");
    nav.push("/story");
    // The binding runs as part of push, with no need for the event loop, so the controller is
    // there immediately.
    ASSERT_TRUE(registry.isCreated<StoryController>());
    nav.back();
    EXPECT_FALSE(registry.isRegistered<StoryController>()) << "the page's binding outlived the page";

    // A re-creatable controller shared by two whole-stack replacements comes back fresh.
    int built = 0;
    auto bindings = [&](Registry &r) {
        r.lazyPut<StoryController>([&] { return std::make_shared<StoryController>(StoryController{QString::number(++built)}); },
                                   {.fenix = true});
    };
    std::shared_ptr<StoryController> seen;
    // Looking the controller up inside the signal pins down the order: by the time stackChanged is
    // emitted, the new page's bindings must be in place and the old page's instance gone.
    QObject::connect(&nav, &Navigator::stackChanged, &nav, [&] {
        if (nav.top() && nav.top()->name == "/chat") seen = registry.find<StoryController>();
    });
    nav.replaceAll("/chat", {}, bindings);
    EXPECT_EQ(seen->id, "1");
    // The same key is registered again while the old page still holds an instance. The factory
    // must run a second time, taking built from 1 to 2; an id of "1" would mean the old controller
    // was handed to the new page.
    nav.replaceAll("/chat", {}, bindings);
    EXPECT_EQ(seen->id, "2");
    EXPECT_TRUE(registry.isCreated<StoryController>()) << "the new page's instance was removed with the old page";
}

TEST(PendingResult, DeliversAValueCompletedBeforeTheWaitAndOnlyTheFirst) {
    auto r = PendingResult::create();
    // Completed with nobody waiting, so the value has to be stored until wait() asks for it; the
    // second call must not overwrite it.
    r->complete("first");
    r->complete("second");
    EXPECT_EQ(qh::test::runTask(r->wait()), QVariant("first"));
}

TEST(MessageHost, ANewMessageReplacesTheOldAndEachLeavesAfterItsOwnDuration) {
    ScopedManualClock clock;
    MessageHost host;
    host.show(Message{.kind = "success", .text = "Copied", .duration = 1500ms});
    clock->advance(1000ms);
    host.show(Message{.kind = "error", .text = "Failed"});  // 3 s by default
    EXPECT_EQ(host.text(), "Failed");
    // Now at 1600 ms, past the 1500 ms at which the first message would have left. The second was
    // shown at 1000 ms and is due at 4000 ms, so the next two steps land on 3999 and then 4000.
    clock->advance(600ms);
    EXPECT_TRUE(host.showing()) << "the replaced message's timer hid its replacement";
    clock->advance(2399ms);
    EXPECT_TRUE(host.showing());
    clock->advance(1ms);
    EXPECT_FALSE(host.showing());

    host.show(Message{.text = "Sticky", .duration = 0ms});
    clock->advance(1h);
    EXPECT_TRUE(host.showing()) << "a zero duration stays until dismissed";
}

// A view that draws the message says so while it is shown; its time then runs from that view's
// first frame, however long the machine took to draw it.
TEST(MessageHost, AMessageAViewDrawsLeavesItsDurationAfterItsFirstFrame) {
    ScopedManualClock clock;
    MessageHost host;
    // Stands in for a view: it claims each message by its serial as soon as the host reports it,
    // which holds back the countdown until drawn() is called.
    QObject::connect(&host, &MessageHost::changed, [&] {
        if (host.showing()) host.willDraw(host.serial());
    });
    host.show(Message{.text = "Saved", .duration = 3s});
    // More than three times the message's duration, yet still within UndrawnLimit, which would
    // otherwise end it.
    clock->advance(10s);
    EXPECT_TRUE(host.showing()) << "its time ran out before anyone could read it";
    host.drawn(host.serial() - 1);
    EXPECT_FALSE(host.onScreen()) << "a frame of an earlier message";
    host.drawn(host.serial());
    EXPECT_TRUE(host.onScreen());
    clock->advance(1s);
    host.drawn(host.serial());  // a later frame does not start the time again
    // Counted from the first frame this is 1000 + 1999 = 2999 ms, so one more millisecond ends the
    // 3 s. Had the later frame restarted the time, the message would stay for another second.
    clock->advance(1999ms);
    EXPECT_TRUE(host.showing());
    clock->advance(1ms);
    EXPECT_FALSE(host.showing());

    // Never drawn (the view went before its frame): it still leaves, at the bound.
    host.show(Message{.text = "Copied", .duration = 1500ms});
    // The limit replaces the message's own 1500 ms here, and it is counted from show().
    clock->advance(MessageHost::UndrawnLimit - 1ms);
    EXPECT_TRUE(host.showing());
    clock->advance(1ms);
    EXPECT_FALSE(host.showing());
}

TEST(MessageHost, ActionHidesTheMessageBeforeItRuns) {
    ScopedManualClock clock;
    MessageHost host;
    // Starts as true so that an action which never ran fails the last check as well.
    bool showingWhenRun = true;
    int runs = 0;
    host.show(Message{.text = "Deleted", .actionLabel = "Undo", .action = [&] {
        showingWhenRun = host.showing();
        ++runs;
    }});
    host.triggerAction();
    // The first trigger has already hidden the message, so this one must find nothing to run.
    host.triggerAction();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(showingWhenRun);
}
