// A computer whose clock is set while the app runs (libfaketime's timestamp file on B alone):
// a thread said on both keeps the server's order on screen and in what the model is sent, and
// the change made later wins whatever B's clock said.
#include "two_computers.h"

#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>

#include "fake_model_provider.h"
#include "platform/json_fields.h"
#include "walk/walk.h"

namespace qh::test {
namespace {

using namespace std::chrono_literals;

const QString kFakeTime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");

class TwoComputersClockSet : public TwoComputers {
protected:
    void SetUp() override {
        if (!QFile::exists(kFakeTime)) GTEST_SKIP() << "libfaketime is not installed (" << kFakeTime.toStdString() << ")";
        _clockFile = homeOf(QStringLiteral("b")) + QStringLiteral(".faketime");
        setBClock(QStringLiteral("+10m"));
        peerEnvironment[QStringLiteral("b")] = {{QStringLiteral("LD_PRELOAD"), kFakeTime},
                                                {QStringLiteral("FAKETIME_TIMESTAMP_FILE"), _clockFile},
                                                {QStringLiteral("FAKETIME_CACHE_DURATION"), QStringLiteral("1")},
                                                {QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1")}};
        TwoComputers::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // "Note five" is answered "Heard five."; what each turn was sent is kept.
        model->provider().completions().handle([this](const RecordedRequest &request) {
            const Json body = request.json();
            // The person's and the agent's words in the order sent; the app's own notes (the
            // devices, the current request) are system messages between them.
            QStringList said;
            QString lastPersonWords;
            if (const Json *messages = json::array(json::member(body, "messages")))
                for (const Json &m : *messages) {
                    const QString role = json::text(m, "role"), words = json::text(m, "content");
                    if (words.isEmpty() || (role != QLatin1String("user") && role != QLatin1String("assistant"))) continue;
                    said << words;
                    if (role == QLatin1String("user")) lastPersonWords = words;
                }
            ProviderChunks reply;
            reply.role();
            if (!said.isEmpty() && said.back() == lastPersonWords && lastPersonWords.startsWith(QLatin1String("Note "))) {
                const QString word = lastPersonWords.mid(5).trimmed();
                {
                    QMutexLocker lock(&_sentMutex);
                    _sent[word] = said;
                }
                reply.text(QStringLiteral("Heard %1.").arg(word));
            } else {
                reply.text(QStringLiteral("Let us plan the garden."));
            }
            reply.finish(QStringLiteral("stop")).usage(12, 6).done();
            return FakeReply::streamed(reply.stream());
        });
    }

    void setBClock(const QString &offset) {
        QFile file(_clockFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(offset.toUtf8() + '\n');
    }
    // B's clock set back 20 minutes while it runs: the library reads the file within a second.
    void setBClockBack() {
        setBClock(QStringLiteral("-10m"));
        QThread::msleep(2500);
    }

    QStringList sentFor(const QString &word) {
        QMutexLocker lock(&_sentMutex);
        return _sent.value(word);
    }

    static ::testing::AssertionResult say(AppPeer &peer, const QString &text) {
        if (auto typed = peer.type(QStringLiteral("composer_field"), text); !typed) return typed;
        return peer.key(QStringLiteral("Return"));
    }

    // The thread's words as the screen stands them, row by row (times and actions left out).
    static QStringList threadWords(AppPeer &peer) {
        static const QRegularExpression rowName(QStringLiteral("^row_(person|agent)_[0-9]+$"));
        static const QRegularExpression noise(QStringLiteral("^([0-9]{1,2}:[0-9]{2}( [AP]M)?|Copy|✎ Edit)$"));
        const QString screen = peer.screen();
        const qsizetype from = screen.indexOf(QStringLiteral("shown: ")), to = screen.indexOf(QStringLiteral("\n  texts: "));
        std::vector<std::pair<int, QString>> rows;
        if (from < 0 || to < from) return {};
        for (const QString &name : screen.mid(from + 7, to - from - 7).split(u' ')) {
            if (!rowName.match(name).hasMatch()) continue;
            QStringList texts;
            if (const std::vector<QStringList> shown = peer.texts(name); !shown.empty())
                for (const QString &t : shown.front())
                    if (!noise.match(t).hasMatch()) texts << t;
            rows.emplace_back(name.section(u'_', -1).toInt(), texts.join(u' '));
        }
        std::sort(rows.begin(), rows.end());
        QStringList out;
        for (const auto &r : rows) out << r.second;
        return out;
    }

    // The rows saying each of `words`, each after the one before.
    static ::testing::AssertionResult inOrder(AppPeer &peer, const QStringList &words) {
        const QStringList rows = threadWords(peer);
        qsizetype at = -1;
        for (const QString &w : words) {
            qsizetype found = -1;
            for (qsizetype i = at + 1; i < rows.size() && found < 0; ++i)
                if (rows[i].contains(w)) found = i;
            if (found < 0)
                return ::testing::AssertionFailure() << peer.name().toStdString() << " does not show \"" << w.toStdString()
                                                     << "\" after the rows before it: " << rows.join(" || ").toStdString();
            at = found;
        }
        return ::testing::AssertionSuccess();
    }

    static ::testing::AssertionResult renameRow(AppPeer &peer, const QString &name, const QString &saved) {
        if (const Json hovered = peer.call({{"op", "hover"}, {"name", "agentThreadTitle"}}); !hovered.value("ok", false))
            return ::testing::AssertionFailure() << hovered.dump();
        if (auto r = peer.clickIn(QStringLiteral("agentThreadList"), QStringLiteral("agentThreadRename")); !r) return r;
        if (auto r = peer.click(QStringLiteral("rename_field")); !r) return r;
        if (auto r = peer.key(QStringLiteral("Ctrl+A")); !r) return r;
        if (auto r = peer.keys(name); !r) return r;
        if (auto r = peer.click(QStringLiteral("rename_save")); !r) return r;
        return peer.waitText(saved, 30s);
    }

    void gardenThreadOpenOnBoth() {
        enterBoth();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(a.click(QStringLiteral("railItem_2")));
        ASSERT_TRUE(say(a, QStringLiteral("Plan the garden with me")));
        ASSERT_TRUE(a.waitText(QStringLiteral("Let us plan the garden."), 60s));
        ASSERT_TRUE(b.click(QStringLiteral("railItem_2")));
        ASSERT_TRUE(b.wait(QStringLiteral("agentThreadList"), 30s));
        ASSERT_TRUE(b.clickIn(QStringLiteral("agentThreadList"), QStringLiteral("agentThreadTitle")));
        ASSERT_TRUE(b.waitText(QStringLiteral("Let us plan the garden."), 30s));
    }

    QString _clockFile;
    QMutex _sentMutex;
    QHash<QString, QStringList> _sent;
};

// B, started ten minutes fast, is set ten minutes slow; then B, A and B again say a note in one
// thread. Each computer shows every note and reply in the order said, the model is sent each
// earlier note with the next, and B opened afresh shows the same order.
TEST_P(TwoComputersClockSet, AThreadKeepsTheServersOrderOnScreenAndForTheModel) {
    gardenThreadOpenOnBoth();
    if (HasFatalFailure()) return;
    setBClockBack();

    const QStringList said{QStringLiteral("five"), QStringLiteral("six"), QStringLiteral("seven")};
    AppPeer *by[] = {&b, &a, &b};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(say(*by[i], QStringLiteral("Note ") + said[i]));
        const QString heard = QStringLiteral("Heard %1.").arg(said[i]);
        ASSERT_TRUE(by[i]->waitText(heard, 60s)) << by[i]->errors().right(4000).toStdString();
        for (AppPeer *peer : {&a, &b})
            EXPECT_TRUE(peer->waitText(heard, 30s)) << peer->name().toStdString() << " never showed " << heard.toStdString() << "\n"
                                                    << peer->screen().toStdString();
    }
    QStringList order{QStringLiteral("Plan the garden with me"), QStringLiteral("Let us plan the garden.")};
    for (const QString &w : said) order << QStringLiteral("Note ") + w << QStringLiteral("Heard %1.").arg(w);
    for (AppPeer *peer : {&a, &b}) EXPECT_TRUE(inOrder(*peer, order));

    // What the model read for each note: every earlier note and its reply, in the order said.
    for (int i = 1; i < 3; ++i) {
        const QStringList sent = sentFor(said[i]);
        QStringList expected{QStringLiteral("Plan the garden with me"), QStringLiteral("Let us plan the garden.")};
        for (int j = 0; j < i; ++j) expected << QStringLiteral("Note ") + said[j] << QStringLiteral("Heard %1.").arg(said[j]);
        expected << QStringLiteral("Note ") + said[i];
        EXPECT_EQ(sent.mid(std::max<qsizetype>(0, sent.size() - expected.size())), expected)
            << "the model's request for " << said[i].toStdString() << ": " << sent.join(" || ").toStdString();
    }

    ASSERT_TRUE(b.quit());
    restart(b);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(b.click(QStringLiteral("railItem_2")));
    ASSERT_TRUE(b.wait(QStringLiteral("agentThreadList"), 30s));
    ASSERT_TRUE(b.clickIn(QStringLiteral("agentThreadList"), QStringLiteral("agentThreadTitle")));
    ASSERT_TRUE(b.waitText(QStringLiteral("Heard seven."), 30s));
    EXPECT_TRUE(inOrder(b, order)) << "B opened afresh";
}

// Both cut off, after B's clock was set back: A renames first, B ten seconds later. B's name,
// the later one, is kept on both.
TEST_P(TwoComputersClockSet, TheLaterRenameWinsAfterTheClockWasSet) {
    if (!hosts) GTEST_SKIP() << "cutting the computers off the network needs network namespaces";
    gardenThreadOpenOnBoth();
    if (HasFatalFailure()) return;
    setBClockBack();
    ASSERT_TRUE(hosts->setLinkUp(QStringLiteral("a"), false));
    ASSERT_TRUE(hosts->setLinkUp(QStringLiteral("b"), false));
    ASSERT_TRUE(renameRow(a, QStringLiteral("Garden from A"), QStringLiteral("1 change waiting to be sent")));
    QThread::msleep(10'000);
    ASSERT_TRUE(renameRow(b, QStringLiteral("Garden from B"), QStringLiteral("1 change waiting to be sent")));
    ASSERT_TRUE(hosts->setLinkUp(QStringLiteral("a"), true));
    ASSERT_TRUE(a.waitTextGone(QStringLiteral("waiting to be sent"), 120s));
    ASSERT_TRUE(hosts->setLinkUp(QStringLiteral("b"), true));
    ASSERT_TRUE(b.waitTextGone(QStringLiteral("waiting to be sent"), 120s));

    for (AppPeer *peer : {&a, &b}) {
        ASSERT_TRUE(peer->click(QStringLiteral("agentRefresh")));
        EXPECT_TRUE(peer->waitText(QStringLiteral("Garden from B"), 30s)) << peer->name().toStdString() << " shows B's later name";
        EXPECT_TRUE(peer->waitTextGone(QStringLiteral("Garden from A"), 30s)) << peer->name().toStdString() << " keeps A's earlier name";
    }
}

INSTANTIATE_TEST_SUITE_P(Wirings, TwoComputersClockSet,
                         ::testing::Values(TwoComputersWiring::Namespaces, TwoComputersWiring::Loopback),
                         twoComputersWiringName);

} // namespace
} // namespace qh::test
