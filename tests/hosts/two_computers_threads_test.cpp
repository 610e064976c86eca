// One person's agent thread on two computers: what is said on one shows in the thread open on
// the other, and a turn streaming on one is watched live on the other, with where it runs.
#include "two_computers.h"

#include <QRegularExpression>
#include <algorithm>
#include <atomic>

#include "fake_model_provider.h"
#include "platform/json_fields.h"
#include "run_task.h"
#include "walk/walk.h"

namespace qh::test {
namespace {

using namespace std::chrono_literals;

class TwoComputersThreads : public TwoComputers {
protected:
    void SetUp() override {
        TwoComputers::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Every turn is answered by its words; the question about roses streams its first half
        // and then waits for the test, so the other computer can be seen watching it.
        model->provider().completions().handle([](const RecordedRequest &request) {
            const QByteArray body = request.body;
            ProviderChunks reply;
            reply.role();
            if (body.contains("Tell me more about roses") && !body.contains("deep water")) {
                reply.text(QStringLiteral("Roses like the morning sun"));
                reply.editStream().hold();
                reply.text(QStringLiteral(" and deep water."));
            } else if (body.contains("Remind me about the roses") && !body.contains("call_roses")) {
                reply.toolCallStart(0, QStringLiteral("call_roses"), QStringLiteral("notify_user"));
                reply.toolCallArguments(0, QStringLiteral(R"({"title":"Water the roses","body":"The roses want water at six tonight."})"));
                reply.finish(QStringLiteral("tool_calls")).done();
                return FakeReply::streamed(reply.stream());
            } else if (body.contains("Remind me about the roses")) {
                reply.text(QStringLiteral("I told all your computers."));
            } else if (const Json asked = request.json(); answersTheStep(asked) || noteOf(asked)) {
                // A note to keep: its step first, then the words, held until the test lets them
                // go. The words answer every note the person asked for that no reply of the
                // history answers yet, as a model reads the whole thread (a message typed into
                // the running turn comes as the person's last words after the first step).
                if (!answersTheStep(asked)) {
                    const Note *note = noteOf(asked);
                    reply.toolCallStart(0, QString::fromLatin1(note->call), QStringLiteral("notify_user"));
                    reply.toolCallArguments(0, QString::fromStdString(Json{{"title", "Garden"}, {"body", note->step}}.dump()));
                    reply.finish(QStringLiteral("tool_calls")).done();
                    return FakeReply::streamed(reply.stream());
                }
                ++notesAtWords;
                reply.editStream().hold();
                reply.text(unansweredNotes(asked));
            } else if (body.contains("Also plant tulips")) {
                reply.text(QStringLiteral("Tulips go in before the frost."));
            } else {
                reply.text(QStringLiteral("Let us plan the garden."));
            }
            reply.finish(QStringLiteral("stop")).usage(12, 6).done();
            return FakeReply::streamed(reply.stream());
        });
    }
    void TearDown() override {
        if (model) model->provider().release();
        TwoComputers::TearDown();
    }

    static bool isOk(const Json &answer) { return answer.value("ok", false); }

    struct Note {
        const char *ask, *call, *step, *reply;
    };
    static constexpr Note Notes[] = {
        {"Note that the roses want water", "call_note_roses", "Roses want water at six", "Noted the roses."},
        {"Note that the tulips want food", "call_note_tulips", "Tulips want food on Sunday", "Noted the tulips."}};
    // The note the person's last words ask for.
    static const Note *noteOf(const Json &body) {
        const Json *messages = json::array(json::member(body, "messages"));
        if (!messages) return nullptr;
        for (auto m = messages->rbegin(); m != messages->rend(); ++m) {
            if (json::string(*m, "role") != u"user") continue;
            const QString words = json::text(*m, "content");
            for (const Note &n : Notes)
                if (words.contains(QString::fromLatin1(n.ask))) return &n;
            return nullptr;
        }
        return nullptr;
    }
    static bool answersTheStep(const Json &body) {
        const Json *messages = json::array(json::member(body, "messages"));
        return messages && !messages->empty() && json::string(messages->back(), "role") == u"tool";
    }
    // The replies of the notes asked for in the history and not answered in it, in the order
    // asked.
    static QString unansweredNotes(const Json &body) {
        QStringList asked, answered;
        if (const Json *messages = json::array(json::member(body, "messages")))
            for (const Json &m : *messages) {
                const QString words = json::text(m, "content");
                for (const Note &n : Notes) {
                    const QString reply = QString::fromLatin1(n.reply);
                    if (json::string(m, "role") == u"user" && words.contains(QString::fromLatin1(n.ask)) && !asked.contains(reply))
                        asked << reply;
                    if (json::string(m, "role") == u"assistant" && words.contains(reply)) answered << reply;
                }
            }
        QStringList out;
        for (const QString &r : asked)
            if (!answered.contains(r)) out << r;
        return out.join(u' ');
    }
    // How many times a turn reached its words (the endpoint answers on a thread of its own).
    static inline std::atomic<int> notesAtWords{0};

    // The thread's rows as the screen draws them, each with its texts.
    struct ThreadRow {
        QString name;
        bool person = false;
        QStringList texts;
    };
    static std::vector<ThreadRow> threadRows(AppPeer &peer) {
        static const QRegularExpression rowName(QStringLiteral("^row_(person|agent)_[0-9]+$"));
        // Times and the message actions are left out: a computer stamps its own turn as it ends,
        // and offers Edit on what it may still change.
        static const QRegularExpression clock(QStringLiteral("^([0-9]{1,2}:[0-9]{2}( [AP]M)?|Copy|✎ Edit)$"));
        const QString screen = peer.screen();
        const qsizetype from = screen.indexOf(QStringLiteral("shown: ")), to = screen.indexOf(QStringLiteral("\n  texts: "));
        std::vector<ThreadRow> rows;
        if (from < 0 || to < from) return rows;
        for (const QString &name : screen.mid(from + 7, to - from - 7).split(u' ')) {
            if (!rowName.match(name).hasMatch()) continue;
            ThreadRow row{name, name.startsWith(QLatin1String("row_person_")), {}};
            const std::vector<QStringList> shown = peer.texts(name);
            if (!shown.empty())
                for (const QString &t : shown.front())
                    if (!clock.match(t).hasMatch()) row.texts << t;
            rows.push_back(row);
        }
        // The list makes its rows in any order; they stand on screen in the order of their index.
        const auto indexOf = [](const ThreadRow &r) { return r.name.section(u'_', -1).toInt(); };
        std::sort(rows.begin(), rows.end(), [&](const ThreadRow &x, const ThreadRow &y) { return indexOf(x) < indexOf(y); });
        return rows;
    }

    static ::testing::AssertionResult say(AppPeer &peer, const QString &text) {
        if (auto typed = peer.type(QStringLiteral("composer_field"), text); !typed) return typed;
        return peer.key(QStringLiteral("Return"));
    }

    // Both computers in, A's garden thread answered, and B on the agent page with its list.
    void oneGardenThreadOnBoth() {
        enterBoth();
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(a.click(QStringLiteral("railItem_2")));
        ASSERT_TRUE(say(a, QStringLiteral("Plan the garden with me")));
        ASSERT_TRUE(a.waitText(QStringLiteral("Let us plan the garden."), 60s));
        ASSERT_TRUE(b.click(QStringLiteral("railItem_2")));
        ASSERT_TRUE(b.wait(QStringLiteral("agentThreadList"), 30s));
    }

    // The row's buttons show while the pointer is over it.
    static ::testing::AssertionResult hoverRow(AppPeer &peer) {
        if (const Json hovered = peer.call({{"op", "hover"}, {"name", "agentThreadTitle"}}); !hovered.value("ok", false))
            return ::testing::AssertionFailure() << hovered.dump();
        return ::testing::AssertionSuccess();
    }

    // Done once `saved` shows: the new name, or the queued change when the computer is cut off.
    static ::testing::AssertionResult renameRow(AppPeer &peer, const QString &name, const QString &saved) {
        if (auto r = hoverRow(peer); !r) return r;
        if (auto r = peer.clickIn(QStringLiteral("agentThreadList"), QStringLiteral("agentThreadRename")); !r) return r;
        if (auto r = peer.click(QStringLiteral("rename_field")); !r) return r;
        if (auto r = peer.key(QStringLiteral("Ctrl+A")); !r) return r;
        if (auto r = peer.keys(name); !r) return r;
        if (auto r = peer.click(QStringLiteral("rename_save")); !r) return r;
        return peer.waitText(saved, 30s);
    }
};

TEST_P(TwoComputersThreads, ATurnOnOneIsWatchedLiveOnTheOtherAndEachSeesTheOthersWords) {
    ASSERT_TRUE(a.enter(QString::fromLatin1(Email), QString::fromLatin1(Password), true));
    ASSERT_TRUE(a.click(QStringLiteral("railItem_2")));  // the agent
    ASSERT_TRUE(say(a, QStringLiteral("Plan the garden with me")));
    ASSERT_TRUE(a.waitText(QStringLiteral("Let us plan the garden."), 60s));

    // B comes in later and opens the thread A started.
    ASSERT_TRUE(b.enter(QString::fromLatin1(Email), QString::fromLatin1(Password), false));
    ASSERT_TRUE(b.click(QStringLiteral("railItem_2")));
    ASSERT_TRUE(b.wait(QStringLiteral("agentThreadList"), 30s)) << "A's thread is in B's list";
    ASSERT_TRUE(b.clickIn(QStringLiteral("agentThreadList"), QStringLiteral("agentThreadTitle")));
    ASSERT_TRUE(b.waitText(QStringLiteral("Let us plan the garden."), 30s));

    // A asks again; while A's turn streams, B shows it as it comes and says where it runs.
    ASSERT_TRUE(say(a, QStringLiteral("Tell me more about roses")));
    ASSERT_TRUE(a.waitText(QStringLiteral("Roses like the morning sun"), 60s));
    EXPECT_TRUE(b.waitText(QStringLiteral("Tell me more about roses"), 30s));
    EXPECT_TRUE(b.waitText(QStringLiteral("Roses like the morning sun"), 30s)) << "B watches A's turn live" << "\nA: " << a.errors().right(6000).toStdString() << "\nB: " << b.errors().right(6000).toStdString();
    EXPECT_TRUE(b.waitText(QStringLiteral("Working on"), 30s)) << "B says the turn runs elsewhere";
    b.shot("threads-watching");
    model->provider().release();
    ASSERT_TRUE(a.waitText(QStringLiteral("deep water."), 60s));
    EXPECT_TRUE(b.waitText(QStringLiteral("deep water."), 30s)) << "the finished reply reaches B";
    EXPECT_TRUE(b.waitTextGone(QStringLiteral("Working on"), 60s));

    // And back: what B says, and its answer, show in the thread open on A.
    ASSERT_TRUE(say(b, QStringLiteral("Also plant tulips")));
    ASSERT_TRUE(b.waitText(QStringLiteral("Tulips go in before the frost."), 60s));
    EXPECT_TRUE(a.waitText(QStringLiteral("Also plant tulips"), 30s));
    EXPECT_TRUE(a.waitText(QStringLiteral("Tulips go in before the frost."), 30s));
    a.shot("threads-after-b");
}

// The person types on B while A's turn in the same thread is at work: B's words go to that
// turn (or wait for its end where they cannot reach it) and nothing is lost. Each computer then
// shows the person's words, each step and the replies to both, in one order on both.
TEST_P(TwoComputersThreads, TypingOnOneWhileTheOtherIsAtWorkKeepsEveryTurnWhole) {
    notesAtWords = 0;
    enterBoth();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(a.click(QStringLiteral("railItem_2")));
    ASSERT_TRUE(say(a, QStringLiteral("Plan the garden with me")));
    ASSERT_TRUE(a.waitText(QStringLiteral("Let us plan the garden."), 60s));
    ASSERT_TRUE(b.click(QStringLiteral("railItem_2")));
    ASSERT_TRUE(b.wait(QStringLiteral("agentThreadList"), 30s));
    ASSERT_TRUE(b.clickIn(QStringLiteral("agentThreadList"), QStringLiteral("agentThreadTitle")));
    ASSERT_TRUE(b.waitText(QStringLiteral("Let us plan the garden."), 30s));

    // A's turn takes its step and waits at its words; B, which shows it at work, types then.
    ASSERT_TRUE(say(a, QString::fromLatin1(Notes[0].ask)));
    ASSERT_TRUE(waitUntil([] { return notesAtWords >= 1; }, 90s)) << "A's turn reaches its words\nA: " << a.screen().toStdString();
    ASSERT_TRUE(b.waitText(QStringLiteral("Working on"), 30s)) << "B shows A's turn at work";
    ASSERT_TRUE(say(b, QString::fromLatin1(Notes[1].ask)));
    // A reply counted may not have reached its hold yet when released: release until both
    // replies are out.
    ASSERT_TRUE(waitUntil([&] {
        model->provider().release();
        return a.shows(QString::fromLatin1(Notes[1].reply)) && b.shows(QString::fromLatin1(Notes[1].reply));
    }, 90s)) << "\nA: " << a.screen().toStdString() << "\nB: " << b.screen().toStdString();

    std::vector<QStringList> orderOn;
    for (AppPeer *peer : {&a, &b}) {
        for (const Note &n : Notes)
            for (const char *text : {n.ask, n.reply})
                EXPECT_TRUE(peer->waitText(QString::fromLatin1(text), 60s)) << peer->name().toStdString() << " shows " << text << "\n"
                                                                            << peer->screen().toStdString();
        peer->shot(QStringLiteral("threads-typed-while-at-work"));
        const std::vector<ThreadRow> rows = threadRows(*peer);
        QStringList order, seen;
        for (const ThreadRow &r : rows) seen << r.name + u':' + r.texts.join(u'/');
        const auto says = [](const ThreadRow &r, const char *text) { return r.texts.join(u' ').contains(QString::fromLatin1(text)); };
        // Each note: the person's words once, the agent's step right after them, and a reply to
        // them after them.
        for (const Note &n : Notes) {
            const auto ask = std::find_if(rows.begin(), rows.end(), [&](const ThreadRow &r) { return r.person && says(r, n.ask); });
            const bool once = std::count_if(rows.begin(), rows.end(), [&](const ThreadRow &r) { return r.person && says(r, n.ask); }) == 1;
            const bool stepped = ask != rows.end() && std::next(ask) != rows.end() && !std::next(ask)->person && says(*std::next(ask), "Used 1 tool");
            const bool answered = ask != rows.end() && std::any_of(std::next(ask), rows.end(), [&](const ThreadRow &r) { return !r.person && says(r, n.reply); });
            EXPECT_TRUE(once && stepped && answered) << peer->name().toStdString() << ": " << n.ask << " is not shown once, followed by its step, and answered: "
                                                     << seen.join(" || ").toStdString();
        }
        for (const ThreadRow &r : rows) order << r.texts.join(u' ');
        orderOn.push_back(order);
    }
    ASSERT_EQ(orderOn.size(), 2u);
    EXPECT_EQ(orderOn[0], orderOn[1]) << "A and B show the thread in another order:\nA: " << orderOn[0].join(" || ").toStdString()
                                      << "\nB: " << orderOn[1].join(" || ").toStdString();
}

// Signing out on one computer ends that computer's session only: the other goes on with the
// person's thread, its turns answered through the server.
TEST_P(TwoComputersThreads, SigningOutOnOneLeavesTheOtherSignedIn) {
    enterBoth();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(a.click(QStringLiteral("railItem_16")));  // settings
    ASSERT_TRUE(isOk(a.call({{"op", "scrollTo"}, {"name", "settingsLogout"}})));
    ASSERT_TRUE(a.click(QStringLiteral("settingsLogout")));
    ASSERT_TRUE(a.click(QStringLiteral("logoutConfirm")));
    ASSERT_TRUE(a.wait(QStringLiteral("welcomeLoginScreen"), 30s));

    EXPECT_TRUE(b.wait(QStringLiteral("desktopNavRail")));
    // An hour on, B's token has run out: its next call renews it with B's own session.
    ASSERT_TRUE(b.ahead(std::chrono::minutes(61)));
    ASSERT_TRUE(b.click(QStringLiteral("railItem_2")));
    ASSERT_TRUE(say(b, QStringLiteral("Plan the garden with me")));
    EXPECT_TRUE(b.waitText(QStringLiteral("Let us plan the garden."), 60s)) << "B's turn still reaches the server as the person";
    EXPECT_FALSE(b.shows(QStringLiteral("Sign in")));
}

// A notification the agent sends from one computer reaches the person on each, and the
// notification history says the same on both.
TEST_P(TwoComputersThreads, ANotificationSentFromOneIsInTheHistoryOfBoth) {
    enterBoth();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(b.click(QStringLiteral("railItem_2")));
    ASSERT_TRUE(say(b, QStringLiteral("Remind me about the roses")));
    ASSERT_TRUE(b.waitText(QStringLiteral("I told all your computers."), 60s));
    for (AppPeer *peer : {&a, &b}) {
        ASSERT_TRUE(peer->click(QStringLiteral("railItem_14"))) << peer->name().toStdString();  // notifications
        EXPECT_TRUE(peer->waitText(QStringLiteral("Water the roses"), 30s)) << peer->name().toStdString();
        EXPECT_TRUE(peer->waitText(QStringLiteral("The roses want water at six tonight."), 30s)) << peer->name().toStdString();
    }
    a.shot("notification-history");
}

// B renames the thread while cut off; A renames it later, online; when B is back, both show
// A's name: the older change made offline does not undo the newer one.
TEST_P(TwoComputersThreads, ARenameMadeOfflineDoesNotUndoALaterOneFromTheOtherComputer) {
    if (!hosts) GTEST_SKIP() << "cutting one computer off the network needs network namespaces";
    oneGardenThreadOnBoth();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(hosts->setLinkUp(QStringLiteral("b"), false));
    ASSERT_TRUE(renameRow(b, QStringLiteral("Garden from B"), QStringLiteral("1 change waiting to be sent")));
    EXPECT_TRUE(b.shows(QStringLiteral("Garden from B"))) << "the new name shows while B is cut off";
    ASSERT_TRUE(renameRow(a, QStringLiteral("Garden from A"), QStringLiteral("Garden from A")));
    ASSERT_TRUE(hosts->setLinkUp(QStringLiteral("b"), true));

    EXPECT_TRUE(b.waitText(QStringLiteral("A chat you renamed here was renamed on another computer later; the later name was kept."), 120s))
        << "B says its name did not take";
    ASSERT_TRUE(b.waitTextGone(QStringLiteral("waiting to be sent"), 120s)) << "B's rename went once it was back";
    // B's own row takes the later name as the snackbar says, without a refresh.
    EXPECT_TRUE(b.waitText(QStringLiteral("Garden from A"), 30s)) << "B takes the later name";
    EXPECT_TRUE(b.waitTextGone(QStringLiteral("Garden from B"), 30s));
    EXPECT_TRUE(a.waitTextGone(QStringLiteral("Garden from B"), 30s)) << "B's older name never wins on A";
    EXPECT_TRUE(a.shows(QStringLiteral("Garden from A")));
}

// B deletes the thread while cut off; A renames it later, online; when B is back, the thread
// is still there on both, with A's name, and B says why its delete did not take.
TEST_P(TwoComputersThreads, ADeleteMadeOfflineDoesNotRemoveAThreadTheOtherComputerRenamedLater) {
    if (!hosts) GTEST_SKIP() << "cutting one computer off the network needs network namespaces";
    oneGardenThreadOnBoth();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(hosts->setLinkUp(QStringLiteral("b"), false));
    ASSERT_TRUE(hoverRow(b));
    ASSERT_TRUE(b.clickIn(QStringLiteral("agentThreadList"), QStringLiteral("agentThreadDelete")));
    ASSERT_TRUE(b.click(QStringLiteral("delete_confirm")));
    ASSERT_TRUE(b.waitText(QStringLiteral("1 change waiting to be sent"), 30s)) << "the delete is queued while B is cut off";

    ASSERT_TRUE(renameRow(a, QStringLiteral("Garden from A"), QStringLiteral("Garden from A")));
    ASSERT_TRUE(hosts->setLinkUp(QStringLiteral("b"), true));

    EXPECT_TRUE(b.waitText(QStringLiteral("A chat you deleted here was changed on another computer later, so it was kept."), 120s))
        << "B says its delete did not take";
    ASSERT_TRUE(b.waitTextGone(QStringLiteral("waiting to be sent"), 60s));
    // B's list has the thread again, without a refresh.
    EXPECT_TRUE(b.waitText(QStringLiteral("Garden from A"), 30s)) << "the thread is back on B, with A's later name";
    ASSERT_TRUE(a.click(QStringLiteral("agentRefresh")));
    EXPECT_TRUE(a.waitText(QStringLiteral("Garden from A"), 30s)) << "and still there on A";
}

// B's clock runs ten minutes fast from its start, as a computer's whose clock is set wrong.
class TwoComputersClocksApart : public TwoComputersThreads {
protected:
    void SetUp() override {
        peerOptions[QStringLiteral("b")] = {QStringLiteral("--clock-ahead"), QStringLiteral("600")};
        TwoComputersThreads::SetUp();
    }
};

// B renames the thread while cut off, A renames it later: A's name is kept on both, though by
// B's clock B's rename came last.
TEST_P(TwoComputersClocksApart, ARenameMadeOfflineOnAComputerWhoseClockRunsFastDoesNotUndoALaterOne) {
    if (!hosts) GTEST_SKIP() << "cutting one computer off the network needs network namespaces";
    oneGardenThreadOnBoth();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(hosts->setLinkUp(QStringLiteral("b"), false));
    ASSERT_TRUE(renameRow(b, QStringLiteral("Garden from B"), QStringLiteral("1 change waiting to be sent")));
    ASSERT_TRUE(renameRow(a, QStringLiteral("Garden from A"), QStringLiteral("Garden from A")));
    ASSERT_TRUE(hosts->setLinkUp(QStringLiteral("b"), true));

    EXPECT_TRUE(b.waitText(QStringLiteral("A chat you renamed here was renamed on another computer later; the later name was kept."), 120s))
        << "B says its name did not take";
    ASSERT_TRUE(b.waitTextGone(QStringLiteral("waiting to be sent"), 120s));
    ASSERT_TRUE(b.click(QStringLiteral("agentRefresh")));
    EXPECT_TRUE(b.waitText(QStringLiteral("Garden from A"), 30s)) << "B takes the later name";
    ASSERT_TRUE(a.click(QStringLiteral("agentRefresh")));
    EXPECT_TRUE(a.waitText(QStringLiteral("Garden from A"), 30s));
    EXPECT_FALSE(a.shows(QStringLiteral("Garden from B"))) << "B's older name won on A";
}

INSTANTIATE_TEST_SUITE_P(Wirings, TwoComputersThreads,
                         ::testing::Values(TwoComputersWiring::Namespaces, TwoComputersWiring::Loopback),
                         twoComputersWiringName);
INSTANTIATE_TEST_SUITE_P(Wirings, TwoComputersClocksApart,
                         ::testing::Values(TwoComputersWiring::Namespaces, TwoComputersWiring::Loopback),
                         twoComputersWiringName);

} // namespace
} // namespace qh::test
