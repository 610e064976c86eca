// A run on one of the person's computers that needs their OK: the card shows on the other
// computer too, an answer given there lets the run go on, and an answer is taken only once.
#include "two_computers.h"

#include <QMutex>

#include "platform/json_fields.h"
#include "run_task.h"
#include "walk/walk.h"

namespace qh::test {
namespace {

using namespace std::chrono_literals;

constexpr const char *kAsk = "Tidy my notes";
constexpr const char *kDone = "Tidied up.";

// The endpoint's side: the person's message deletes a file outside the Quarnhold folder (which
// needs their OK); the command's result is answered in words. The results the chat's turn read
// are kept. The endpoint serves every model call of both apps: the companion's look (its first a
// minute after start, which a busy machine reaches within the test) and any other call offer no
// shell and get a quiet answer, as a model calls only the tools it was offered.
class TidyModel {
public:
    explicit TidyModel(FakeModelProvider &provider) {
        provider.completions().handle([this](const RecordedRequest &request) { return answer(request.json()); });
    }
    QStringList results() const {
        QMutexLocker lock(&_mutex);
        return _results;
    }

private:
    static bool isTheAsk(const Json &body) {
        bool offersShell = false;
        if (const Json *tools = json::array(json::member(body, "tools")))
            for (const Json &tool : *tools)
                if (json::string(json::path(tool, {"function", "name"})) == u"bash") offersShell = true;
        if (!offersShell) return false;
        if (const Json *messages = json::array(json::member(body, "messages")))
            for (const Json &m : *messages)
                if (json::string(m, "role") == u"user" && json::text(m, "content").contains(QString::fromLatin1(kAsk))) return true;
        return false;
    }

    FakeReply answer(const Json &body) {
        FakeReply reply;
        if (!isTheAsk(body)) {
            reply.stream = FakeModelProvider::textReply({QStringLiteral(R"({"should_send": false, "reason": "busy"})")}).stream();
            return reply;
        }
        const Json *messages = json::array(json::member(body, "messages"));
        const Json last = messages && !messages->empty() ? messages->back() : Json::object();
        if (json::string(last, "role") == u"tool") {
            {
                QMutexLocker lock(&_mutex);
                _results << json::string(last, "content");
            }
            reply.stream = FakeModelProvider::textReply({QString::fromLatin1(kDone)}).stream();
            return reply;
        }
        const Json args{{"command", "rm -f ~/old-notes.txt"}};
        reply.stream = ProviderChunks()
                           .role()
                           .toolCallStart(0, QStringLiteral("call_tidy"), QStringLiteral("bash"))
                           .toolCallArguments(0, QString::fromStdString(args.dump()))
                           .finish(QStringLiteral("tool_calls"))
                           .done()
                           .stream();
        return reply;
    }

    // The endpoint answers on a thread of its own.
    mutable QMutex _mutex;
    QStringList _results;
};

class TwoComputersApprovals : public TwoComputers {
protected:
    // B asks; its run waits on the card. A opens the chat, where the notice of the ask waiting
    // elsewhere takes it to the card.
    void askOnBAndOpenTheCardOnA() {
        ASSERT_TRUE(b.click("railItem_2"));
        ASSERT_TRUE(b.wait("desktopAgentView"));
        ASSERT_TRUE(b.type("composer_field", QString::fromLatin1(kAsk)));
        ASSERT_TRUE(b.key("Return"));
        ASSERT_TRUE(b.wait("approval_allow", 60s));

        ASSERT_TRUE(a.click("railItem_2"));
        ASSERT_TRUE(a.wait("desktopAgentView"));
        ASSERT_TRUE(a.wait("approval_notice_view", 60s));
        const std::vector<QStringList> notice = a.texts("approval_notice_text");
        ASSERT_FALSE(notice.empty());
        EXPECT_TRUE(notice.front().join(' ').contains(QStringLiteral("needs your OK to"))) << notice.front().join(' ').toStdString();
        ASSERT_TRUE(a.click("approval_notice_view"));
        ASSERT_TRUE(a.wait("approval_allow", 30s));
        a.shot("approval-card");
    }

    QString answeredLine(AppPeer &peer) {
        const std::vector<QStringList> meta = peer.texts("approval_answered");
        return meta.empty() ? QString() : meta.front().join(' ');
    }
};

TEST_P(TwoComputersApprovals, AnAnswerGivenOnTheOtherComputerLetsTheRunGoOn) {
    TidyModel tidy(model->provider());
    enterBoth();
    if (HasFatalFailure()) return;
    askOnBAndOpenTheCardOnA();
    if (HasFatalFailure()) return;

    ASSERT_TRUE(a.click("approval_allow"));
    // B's run goes on with the answer given on A.
    EXPECT_TRUE(b.waitText(QString::fromLatin1(kDone), 60s)) << b.screen().toStdString();
    EXPECT_TRUE(b.waitGone("approval_allow"));
    EXPECT_TRUE(a.waitGone("approval_allow"));
    const QStringList results = tidy.results();
    ASSERT_EQ(results.size(), 1) << results.join(" || ").toStdString();
    EXPECT_TRUE(results.front().contains(QStringLiteral("\"exitCode\":0"))) << results.front().toStdString();
    // The card on A says what was answered there; B's that it was answered on another device.
    for (AppPeer *peer : {&a, &b}) {
        const QString said = peer == &a ? QStringLiteral("Delete") : QStringLiteral("Answered on another device");
        ASSERT_TRUE(peer->wait("approval_answered"));
        // The card shows before its answered line is filled in.
        EXPECT_TRUE(waitUntil([&] { return answeredLine(*peer).contains(said); }, 10s))
            << peer->name().toStdString() << ": " << answeredLine(*peer).toStdString();
    }
    a.shot("approval-answered");
    b.shot("approval-answered");
}

// Both computers answer at once, one yes and one no: one answer is taken, the run acts on it once,
// and both cards show the same answer with no "not delivered" line.
TEST_P(TwoComputersApprovals, AnsweredOnBothAtOnceOneAnswerIsTaken) {
    TidyModel tidy(model->provider());
    enterBoth();
    if (HasFatalFailure()) return;
    askOnBAndOpenTheCardOnA();
    if (HasFatalFailure()) return;

    ASSERT_TRUE(a.click("approval_allow"));
    // At once: B's card may already have heard of A's answer, and then has nothing to press
    // (it showed the button before A's press: a button not there now is not coming back).
    const bool pressedOnB = bool(b.click("approval_deny", 2s));
    EXPECT_TRUE(b.waitText(QString::fromLatin1(kDone), 60s)) << b.screen().toStdString();
    EXPECT_TRUE(a.waitGone("approval_allow"));
    EXPECT_TRUE(b.waitGone("approval_allow"));
    QStringList results = tidy.results();
    ASSERT_EQ(results.size(), 1) << results.join(" || ").toStdString();
    const bool ran = results.front().contains(QStringLiteral("\"exitCode\":0"));
    EXPECT_TRUE(ran || pressedOnB) << "a no that was never pressed was taken";
    // The computer whose answer was taken says it; the other, whose press lost, never claims the
    // taken answer as its own.
    AppPeer *winner = ran ? &a : &b;
    const QString taken = ran ? QStringLiteral("Delete") : QStringLiteral("Keep them");
    for (AppPeer *peer : {&a, &b}) {
        ASSERT_TRUE(peer->wait("approval_answered"));
        const QString said = peer == winner ? taken : QStringLiteral("Answered on another device");
        // The card shows before its answered line is filled in.
        EXPECT_TRUE(waitUntil([&] { return answeredLine(*peer).contains(said); }, 10s))
            << peer->name().toStdString() << ": " << answeredLine(*peer).toStdString();
        EXPECT_TRUE(peer->texts("approval_error").empty()) << peer->name().toStdString() << ": " << peer->screen().toStdString();
    }
    // Nothing came after the one result while both cards settled.
    results = tidy.results();
    EXPECT_EQ(results.size(), 1) << results.join(" || ").toStdString();
    a.shot("approval-race");
    b.shot("approval-race");
}

INSTANTIATE_TEST_SUITE_P(Wirings, TwoComputersApprovals,
                         ::testing::Values(TwoComputersWiring::Namespaces, TwoComputersWiring::Loopback),
                         twoComputersWiringName);

} // namespace
} // namespace qh::test
