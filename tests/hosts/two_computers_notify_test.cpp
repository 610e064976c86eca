// A job running on B needs the person's OK while they sit at A: the notification of it on A
// opens that ask's card (not another ask waiting on B, not an empty chat), and the answer given
// there lets B's job go on.
#include "two_computers.h"

#include <QFile>
#include <QMutex>
#include <QThread>
#include <functional>

#include "fake_model_provider.h"
#include "platform/json_fields.h"
#include "walk/walk.h"

namespace qh::test {
namespace {

using namespace std::chrono_literals;

constexpr auto NotifySweep = 30s;  // the scheduler's sweep: it hands queued jobs to the runner
const QString JobTitle = QStringLiteral("Tidy my notes");
const QString ChatAsk = QStringLiteral("Tidy my photos");
const QString JobDone = QStringLiteral("Your old notes are gone.");

bool bodySays(const Json &body, const QString &words) {
    if (const Json *messages = json::array(json::member(body, "messages")))
        for (const Json &m : *messages)
            if (json::text(m, "content").contains(words)) return true;
    return false;
}

FakeReply toolCall(const QString &id, const QString &tool, const Json &args) {
    FakeReply reply;
    reply.stream = ProviderChunks()
                       .role()
                       .toolCallStart(0, id, tool)
                       .toolCallArguments(0, QString::fromStdString(args.dump()))
                       .finish(QStringLiteral("tool_calls"))
                       .done()
                       .stream();
    return reply;
}

FakeReply sayReply(const QString &text) {
    FakeReply reply;
    reply.stream = FakeModelProvider::textReply({text}).stream();
    return reply;
}

// The endpoint's side. A's chat puts the job on the board; the job's turn (on B) deletes a file
// outside the Quarnhold folder, which needs the person's OK. B's own chat asks to delete another
// file and is left waiting: a second ask the notification must not open. The results of the
// job's command are kept.
class NotifyModel {
public:
    explicit NotifyModel(FakeModelProvider &provider) {
        provider.completions().handle([this](const RecordedRequest &request) { return answer(request.json()); });
    }
    QStringList jobResults() const {
        QMutexLocker lock(&_mutex);
        return _jobResults;
    }
    // Whether the job's turn has asked the model: B has taken the job.
    bool jobTaken() const {
        QMutexLocker lock(&_mutex);
        return _jobTaken;
    }

private:
    FakeReply answer(const Json &body) {
        if (auto quiet = FakeModelProvider::ownTimeLook(body)) return *quiet;
        const Json *messages = json::array(json::member(body, "messages"));
        const Json last = messages && !messages->empty() ? messages->back() : Json::object();
        const bool fromTool = json::string(last, "role") == u"tool";
        const QString result = fromTool ? json::string(last, "content") : QString();
        const bool again = result.contains(QStringLiteral("was not in your tool list yet"));
        if (bodySays(body, QStringLiteral("CURRENT ACTIVITY TASK")) && bodySays(body, JobTitle)) {
            QMutexLocker lock(&_mutex);
            _jobTaken = true;
            if (fromTool && !again) {
                _jobResults << result;
                return sayReply(JobDone);
            }
            return toolCall(QStringLiteral("call_notes"), QStringLiteral("bash"), Json{{"command", "rm -f ~/old-notes.txt"}});
        }
        const Json *tools = json::array(json::member(body, "tools"));
        if (!tools || tools->empty()) return sayReply(QStringLiteral("Tidying"));
        const QString asked = json::string(last, "content");
        if (!fromTool && asked.contains(ChatAsk))
            return toolCall(QStringLiteral("call_photos"), QStringLiteral("bash"), Json{{"command", "rm -f ~/old-photos.txt"}});
        if (!fromTool && asked.contains(JobTitle))
            return toolCall(QStringLiteral("call_job"), QStringLiteral("loops"),
                            Json{{"action", "create"}, {"text", toStd(JobTitle)}, {"for_agent", true}});
        if (again && bodySays(body, ChatAsk))
            return toolCall(QStringLiteral("call_photos_again"), QStringLiteral("bash"), Json{{"command", "rm -f ~/old-photos.txt"}});
        if (again && bodySays(body, JobTitle))
            return toolCall(QStringLiteral("call_job_again"), QStringLiteral("loops"),
                            Json{{"action", "create"}, {"text", toStd(JobTitle)}, {"for_agent", true}});
        if (fromTool) return sayReply(QStringLiteral("It is on your list."));
        return sayReply(QStringLiteral("Hello."));
    }
    // The endpoint answers on a thread of its own.
    mutable QMutex _mutex;
    QStringList _jobResults;
    bool _jobTaken = false;
};

class TwoComputersNotify : public TwoComputers {
protected:
    // The roster on A says B runs tasks.
    ::testing::AssertionResult chooseRunner(AppPeer &peer, const QString &name) {
        if (auto done = peer.clickIn("titleBarPresence", "presencePill"); !done) return done;
        if (auto done = peer.wait("rosterHeader"); !done) return done;
        if (auto done = peer.waitText(name); !done) return done;
        if (auto done = peer.clickText(name); !done) return done;
        for (int i = 0; i < 200; ++i) {
            for (const QStringList &row : peer.texts("rosterDevice"))
                if (const qsizetype at = row.indexOf(name); at >= 0 && row.value(at + 1).contains(QStringLiteral("Runs tasks")))
                    return peer.key("Escape");
            QThread::msleep(100);
        }
        return ::testing::AssertionFailure() << name.toStdString() << " never runs tasks on " << peer.name().toStdString();
    }

    // The ask cards shown, by the prefix of their names: in a thread ("approval") or in the
    // dialog of asks waiting elsewhere ("waiting_0", …); waits until one shows.
    std::vector<std::pair<QString, QString>> cardsShown(AppPeer &peer) {
        std::vector<std::pair<QString, QString>> cards;
        for (int i = 0; i < 300 && cards.empty(); ++i) {
            const Json answer = peer.call(Json{{"op", "namedTexts"}, {"pattern", "^(approval|waiting_[0-9]+)_card$"}});
            if (const Json *items = json::array(json::member(answer, "items")))
                for (const Json &item : *items) {
                    const QString name = json::string(item, "name");
                    for (const QStringList &card : peer.texts(name)) cards.emplace_back(name.chopped(5), card.join(' '));
                }
            if (cards.empty()) QThread::msleep(100);
        }
        return cards;
    }
};

TEST_P(TwoComputersNotify, TheNotificationOfAnAskOnTheOtherComputerOpensThatCard) {
    if (!hosts) GTEST_SKIP() << "over loopback both apps have this machine's host name, by which a computer also knows itself";
    NotifyModel model(this->model->provider());
    for (const char *name : {"old-notes.txt", "old-photos.txt"}) {
        QFile file(homeOf("b") + u'/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept until the person says so\n");
    }
    enterBoth();
    if (HasFatalFailure()) return;
    const QString nameB = computerName("b");

    // On A the person picks B to run tasks.
    ASSERT_TRUE(a.waitText(QStringLiteral("  +1"), 30s)) << a.screen().toStdString();
    ASSERT_TRUE(chooseRunner(a, nameB));

    // B's chat waits on an ask of its own.
    ASSERT_TRUE(b.click("railItem_2"));
    ASSERT_TRUE(b.wait("desktopAgentView"));
    ASSERT_TRUE(b.type("composer_field", ChatAsk));
    ASSERT_TRUE(b.key("Return"));
    ASSERT_TRUE(b.wait("approval_allow", 60s));

    // A's agent puts the job on the board; B takes it at its sweep, and the job's step asks.
    ASSERT_TRUE(a.click("railItem_2"));
    ASSERT_TRUE(a.wait("desktopAgentView"));
    ASSERT_TRUE(a.type("composer_field", JobTitle));
    ASSERT_TRUE(a.key("Return"));
    ASSERT_TRUE(a.waitText(QStringLiteral("It is on your list."), 60s)) << a.screen().toStdString();
    // The person goes on in another thread: the job's card shows in the thread that asked for
    // it, so only a route to that card may lead there.
    ASSERT_TRUE(a.click("header_new_chat"));
    ASSERT_TRUE(a.waitTextGone(QStringLiteral("It is on your list.")));
    ASSERT_TRUE(a.type("composer_field", QStringLiteral("Good morning")));
    ASSERT_TRUE(a.key("Return"));
    ASSERT_TRUE(a.waitText(QStringLiteral("Hello."), 60s)) << a.screen().toStdString();
    // B takes the job at a sweep once the card has reached it; a sweep before that finds
    // nothing, so B's clock moves a sweep at a time until the job's turn asks the model.
    ASSERT_TRUE(a.ahead(NotifySweep));
    for (int sweep = 0; sweep < 4 && !model.jobTaken(); ++sweep) {
        ASSERT_TRUE(b.ahead(NotifySweep));
        for (int i = 0; i < 150 && !model.jobTaken(); ++i) QThread::msleep(100);
    }
    ASSERT_TRUE(model.jobTaken()) << "B never took the job; B's log:\n" << logLines(b, {"[loops]"}).toStdString();

    // The job's ask reaches A as a notification; opening it opens that card, and only that one.
    // The ask names no file; of the two asks only the unattended job's is pushed.
    const HistoryRow row = historyRow(a, QStringLiteral("Nobody is at that computer."));
    ASSERT_FALSE(row.name.isEmpty()) << "no notification of the job's ask on A; its history: " << row.seen.join(" / ").toStdString()
                                     << "\nB's log:\n" << logLines(b, {"[approvals]", "[loops]", "ping", "notif"}).toStdString();
    a.shot("notify-history");
    // Clicked on its age, as on any part of it but the text (which unfolds) and its buttons.
    ASSERT_TRUE(a.clickIn(row.name, QStringLiteral("notificationAge")));
    const std::vector<std::pair<QString, QString>> cards = cardsShown(a);
    ASSERT_FALSE(cards.empty()) << "the notification opened no card; " << a.screen().toStdString();
    for (const auto &[prefix, card] : cards) {
        EXPECT_TRUE(card.contains(QStringLiteral("old-notes"))) << "another card opened: " << card.toStdString();
        EXPECT_FALSE(card.contains(QStringLiteral("old-photos"))) << "the chat's ask opened: " << card.toStdString();
    }
    a.shot("notify-card");

    // Answered on A, the job on B goes on; B's chat still waits on its own ask.
    ASSERT_TRUE(a.click(cards.front().first + QStringLiteral("_allow")));
    for (int i = 0; i < 600 && model.jobResults().isEmpty(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    const QStringList results = model.jobResults();
    ASSERT_EQ(results.size(), 1) << "the job on B did not go on; " << b.screen().toStdString();
    EXPECT_TRUE(results.front().contains(QStringLiteral("\"exitCode\":0"))) << results.front().toStdString();
    EXPECT_FALSE(QFile::exists(homeOf("b") + QStringLiteral("/old-notes.txt")));
    EXPECT_TRUE(QFile::exists(homeOf("b") + QStringLiteral("/old-photos.txt"))) << "the answer reached the other ask";
    EXPECT_TRUE(b.wait("approval_allow"));
}

INSTANTIATE_TEST_SUITE_P(Wirings, TwoComputersNotify,
                         ::testing::Values(TwoComputersWiring::Namespaces, TwoComputersWiring::Loopback),
                         twoComputersWiringName);

} // namespace
} // namespace qh::test
