// A person's changes at real sizes between computers: hundreds of journal changes queued while
// a computer was away drain once it is back, without reconnecting and without doubles; and a
// fresh computer signing in shows every entry of a long journal and a long thread whole. Over
// TLS the computers are in network namespaces; over loopback, plain http.
#include "two_computers.h"

#include <QElapsedTimer>
#include <QUrl>
#include <optional>

#include "core/entry_date.h"
#include "fake_model_provider.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/document_store_choice.h"
#include "platform/cloud/db/mutation.h"
#include "platform/time/clock.h"
#include "walk/walk.h"

namespace qh::test {
namespace {

using namespace std::chrono_literals;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

// Entries written offline: each is stored, and its analysis, asked for once the link is back,
// is a second change of it.
constexpr int kQueuedEntries = 150;
constexpr int kJournalEntries = 335;
constexpr int kThreadTurns = 40;
// The person's journal, a document a day.
const QString kJournalDays = QStringLiteral("journal_entries");

Json analysis(const std::string &title) {
    Json chakras = Json::array();
    for (const char *name : {"Crown Chakra", "Third Eye Chakra", "Throat Chakra", "Heart Chakra", "Solar Plexus Chakra",
                             "Sacral Chakra", "Root Chakra"})
        chakras.push_back({{"name", name}, {"score", 0.2}, {"engaged", true}, {"attributes", {"steady"}}, {"explanation", "Quiet."}});
    return Json{{"title", title}, {"analysis", "The morning began slowly, and that suited you."}, {"chakras", chakras}};
}

class TwoComputersQueue : public TwoComputers {
protected:
    void SetUp() override {
        TwoComputers::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        model->provider().completions().handle([](const RecordedRequest &request) {
            if (auto look = FakeModelProvider::ownTimeLook(request.json())) return *look;
            // The agent's turns stream; each answers the person's last words.
            if (const Json asked = request.json(); asked.value("stream", false)) {
                QString last;
                for (const Json &m : asked.value("messages", Json::array()))
                    if (m.value("role", "") == "user" && m.value("content", Json()).is_string())
                        last = QString::fromStdString(m["content"].get<std::string>());
                ProviderChunks reply;
                reply.role();
                reply.text(QStringLiteral("Heard: ") + last.section(u'\n', -1).trimmed());
                reply.finish(QStringLiteral("stop")).usage(12, 6).done();
                return FakeReply::streamed(reply.stream());
            }
            const Json answer = {{"id", "cmpl-1"},
                                 {"object", "chat.completion"},
                                 {"choices", {{{"index", 0},
                                               {"message", {{"role", "assistant"}, {"content", analysis("Analysed").dump()}}},
                                               {"finish_reason", "stop"}}}}};
            return FakeReply::jsonValue(200, answer);
        });
    }
    // A is away: a silent cut in namespaces, the server gone over loopback (no link of A's own).
    void away(bool on) {
        if (hosts) ASSERT_TRUE(cut(on));
        else if (on) serverDown();
        else serverUp();
    }

    // The server's documents under the person's journal, read from its own store once it is
    // stopped: every entry record of every day document, by id.
    std::map<QString, int> storedEntries(std::size_t *days = nullptr) {
        std::map<QString, int> ids;
        platform::cloud::CloudDb store(platform::cloud::DocumentStoreChoice::databaseFolderOf(serverDataFolder() + QStringLiteral("/cloud")));
        std::size_t dayDocs = 0;
        for (const auto &doc : platform::cloud::AdminAccess::core(store).adminGroup(kJournalDays)) {
            ++dayDocs;
            const CloudValue *entries = doc->data.find(QStringLiteral("entries"));
            if (!entries || entries->type() != CloudValue::Type::Array) continue;
            for (const CloudValue &e : entries->toArray())
                if (e.type() == CloudValue::Type::Map) ++ids[e.toMap().value(QStringLiteral("id")).toString()];
        }
        if (days) *days = dayDocs;
        return ids;
    }

    // The stream's restarts in the app's log: a silent server given up on, or a stream it ended.
    static int reconnects(const AppPeer &peer) {
        int n = 0;
        for (const QString &line : peer.errors().split(u'\n'))
            n += line.contains(QLatin1String("[CloudDb] no answer from the server")) ||
                 line.contains(QLatin1String("[CloudDb] the server ended the document stream"));
        return n;
    }

    // How many rows the open thread holds (loaded, drawn or not), or -1.
    static int threadRows(AppPeer &peer) {
        const Json answer = peer.call({{"op", "property"}, {"name", "chat_thread"}, {"property", "count"}});
        return answer.value("ok", false) ? int(answer.value("value", std::int64_t(-1))) : -1;
    }

    // What each row of the open thread says, in order, drawn or not.
    static QStringList threadContents(AppPeer &peer) {
        QStringList out;
        for (const Json &row : peer.call({{"op", "listRows"}, {"name", "chat_thread"}, {"role", "content"}}).value("rows", Json::array()))
            out << QString::fromStdString(row.get<std::string>());
        return out;
    }

    std::string streamLog() { return ("A:\n" + logLines(a, {"[CloudDb]", "[server]"})).toStdString(); }

private:
};

// 150 entries written while A is away, each with its analysis once back: 300 changes of the
// journal's day queued and sent as the link returns.
TEST_P(TwoComputersQueue, HundredsOfQueuedChangesDrainWithoutReconnectingOrDoubling) {
    enterBoth();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(a.wait(QStringLiteral("desktopJournalView"), 60s)) << a.screen().toStdString();
    ASSERT_TRUE(b.wait(QStringLiteral("desktopJournalView"), 60s)) << b.screen().toStdString();

    away(true);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(a.waitText(QStringLiteral("Offline"), 30s)) << a.screen().toStdString();
    ASSERT_TRUE(a.call({{"op", "journal"}, {"prefix", "Queued while away, thought"}, {"count", kQueuedEntries}}, 120s).value("ok", false))
        << a.last().dump();
    ASSERT_TRUE(a.waitText(QStringLiteral("changes waiting"), 60s)) << a.screen().toStdString();
    const int before = reconnects(a);

    away(false);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(a.waitTextGone(QStringLiteral("Offline"), 60s)) << a.screen().toStdString();
    // From the moment A is online again until every change is on the server and B shows them.
    QElapsedTimer drain;
    drain.start();
    const bool drained = a.waitTextGone(QStringLiteral("changes waiting"), 600s);
    const qint64 queueMs = drain.elapsed();
    EXPECT_TRUE(drained) << "still " << a.screen().toStdString() << "\n" << streamLog();
    EXPECT_TRUE(b.waitText(QStringLiteral("%1 entries").arg(kQueuedEntries), 120s)) << b.screen().toStdString();
    const qint64 drainMs = drain.elapsed();
    // Every analysis done and on B too.
    EXPECT_TRUE(b.waitTextGone(QStringLiteral("Analysing your thoughts"), 120s)) << b.screen().toStdString();
    EXPECT_TRUE(a.waitTextGone(QStringLiteral("changes waiting"), 120s)) << a.screen().toStdString();
    EXPECT_FALSE(a.shows(QStringLiteral("Offline"))) << a.screen().toStdString();
    EXPECT_EQ(reconnects(a) - before, 0) << streamLog();
    // The figures of each wiring; TLS against plain is the ratio of several_computers_bench's
    // replay rows (each test here runs in a process of its own).
    RecordProperty("queue_drained_ms", int(queueMs));
    RecordProperty("entries_on_b_ms", int(drainMs));

    // Counted from outside: each entry once in the server's store, each analysed.
    serverDown();
    const std::map<QString, int> stored = storedEntries();
    EXPECT_EQ(int(stored.size()), kQueuedEntries);
    for (const auto &[id, times] : stored) EXPECT_EQ(times, 1) << "entry " << id.toStdString() << " is stored " << times << " times";
}

// A's account holds a long journal, days of it, when B signs in for the first time: B's first
// stream carries all of it and B lists every entry.
TEST_P(TwoComputersQueue, AFreshComputerShowsEveryEntryOfALongJournal) {
    ASSERT_TRUE(a.enter(QString::fromLatin1(Email), QString::fromLatin1(Password), true));
    ASSERT_TRUE(a.wait(QStringLiteral("desktopJournalView"), 60s)) << a.screen().toStdString();
    // One entry made by the app itself: the others are its likeness, over earlier days.
    ASSERT_TRUE(a.type(QStringLiteral("journalComposerField"), QStringLiteral("The first of many")));
    ASSERT_TRUE(a.click(QStringLiteral("journalSaveEntry")));
    ASSERT_TRUE(a.waitGone(QStringLiteral("journalAnalysingCard"), 60s)) << a.screen().toStdString();
    // And a thread of 40 turns with the agent.
    ASSERT_TRUE(a.click(QStringLiteral("railItem_2")));
    for (int turn = 1; turn <= kThreadTurns; ++turn) {
        const QString words = QStringLiteral("Garden turn %1").arg(turn);
        ASSERT_TRUE(a.type(QStringLiteral("composer_field"), words));
        ASSERT_TRUE(a.key(QStringLiteral("Return")));
        ASSERT_TRUE(a.waitText(QStringLiteral("Heard: ") + words, 60s)) << a.screen().toStdString();
    }
    const int rowsOnA = threadRows(a);
    ASSERT_GE(rowsOnA, 2 * kThreadTurns) << a.screen().toStdString();
    const QStringList threadOnA = threadContents(a);
    ASSERT_EQ(threadOnA.size(), rowsOnA) << a.last().dump();
    ASSERT_TRUE(a.waitTextGone(QStringLiteral("changes waiting"), 60s)) << a.screen().toStdString();
    ASSERT_TRUE(a.quit());

    serverDown();
    {
        platform::cloud::CloudDb store(platform::cloud::DocumentStoreChoice::databaseFolderOf(serverDataFolder() + QStringLiteral("/cloud")));
        auto &core = platform::cloud::AdminAccess::core(store);
        std::optional<platform::cloud::detail::DocPtr> first;
        for (const auto &doc : core.adminGroup(kJournalDays)) first = doc;
        ASSERT_TRUE(first) << "the app's entry is not on the server";
        const CloudValue *entries = (*first)->data.find(QStringLiteral("entries"));
        ASSERT_TRUE(entries && entries->type() == CloudValue::Type::Array && entries->toArray().size() == 1);
        const Json model = entries->toArray().front().toMap().toJson();
        const QString journal = (*first)->path.section(u'/', 0, 2);
        // Four entries a day, each day back from today, as many as make the journal (within
        // the hundred days the journal reads at first).
        const platform::Timestamp now = platform::Clock::current().now();
        std::map<QString, std::vector<CloudValue>> days;
        for (int i = 1; i < kJournalEntries; ++i) {
            Json e = model;
            const EntryDate date = EntryDate::utc(platform::Timestamp::fromMicros(now.micros() - std::int64_t(i / 4 + 1) * 86'400'000'000 - i * 1'000'000));
            e["id"] = QStringLiteral("seeded%1").arg(i).toStdString();
            e["entry"] = QStringLiteral("A day of many, number %1, with enough words to be a real thought of a person").arg(i).toStdString();
            e["date"] = date.toIso().toStdString();
            days[date.dayKey()].push_back(CloudValue(CloudMap::fromJson(e)));
        }
        std::vector<platform::cloud::detail::Mutation> writes;
        for (auto &[day, list] : days) {
            CloudMap doc = (*first)->data;
            doc.insert(QStringLiteral("entries"), CloudValue(std::move(list)));
            writes.push_back(platform::cloud::detail::Mutation::set(journal + u'/' + day, doc, false));
        }
        core.adminWrite(std::move(writes));
    }
    serverUp();
    if (HasFatalFailure()) return;

    ASSERT_TRUE(b.enter(QString::fromLatin1(Email), QString::fromLatin1(Password), false));
    ASSERT_TRUE(b.wait(QStringLiteral("desktopJournalView"), 60s)) << b.screen().toStdString();
    EXPECT_TRUE(b.waitText(QStringLiteral("%1 entries").arg(kJournalEntries), 120s))
        << b.screen().toStdString() << "\n" << logLines(b, {"[CloudDb]", "readJournalByAvatar"}).toStdString();
    // The thread whole: its last words, and as many rows as A drew.
    ASSERT_TRUE(b.click(QStringLiteral("railItem_2")));
    ASSERT_TRUE(b.wait(QStringLiteral("agentThreadList"), 30s)) << b.screen().toStdString();
    ASSERT_TRUE(b.clickIn(QStringLiteral("agentThreadList"), QStringLiteral("agentThreadTitle")));
    EXPECT_TRUE(b.waitText(QStringLiteral("Heard: Garden turn %1").arg(kThreadTurns), 60s)) << b.screen().toStdString();
    // The wheel turned up over the thread, its older pages loading as its top comes near. Whether
    // the first row is then drawn at once is the list's end hold's business, not the stream's:
    // the test goes by what the list holds, every row in A's order.
    EXPECT_TRUE(waitUntil([&] {
        b.call({{"op", "scrollTop"}, {"name", "chat_thread"}});
        return threadRows(b) >= rowsOnA;
    }, 60s)) << "B holds " << threadRows(b) << " rows of the thread, A " << rowsOnA << "\n"
             << logLines(b, {"[SearchAgent]", "older", "[ThreadLoad]", "thread"}).toStdString();
    EXPECT_EQ(threadContents(b), threadOnA);
    EXPECT_EQ(reconnects(b), 0) << logLines(b, {"[CloudDb]"}).toStdString();

    // What B's first stream brought, in its cache: every day and every message of the thread.
    const QString server = QUrl(origin()).host() + u'-' + QString::number(QUrl(origin()).port());
    ASSERT_TRUE(b.quit());
    // Opened as the app opens it (a server's cache), never connected.
    platform::cloud::CloudDbSettings offline;
    offline.remote = platform::cloud::RemoteDbSettings{QUrl(QStringLiteral("ws://127.0.0.1:9/cloud/v1/db")),
                                                       []() -> QCoro::Task<QString> { co_return QString(); }};
    platform::cloud::CloudDb cache(homeOf(QStringLiteral("b")) + QStringLiteral("/.local/share/Quarnhold/Quarnhold/cloud-servers/") + server +
                                       QStringLiteral("/firestore"),
                                   offline);
    cache.disableNetwork();
    auto &cached = platform::cloud::AdminAccess::core(cache);
    int entries = 0;
    for (const auto &day : cached.adminGroup(kJournalDays))
        if (const CloudValue *list = day->data.find(QStringLiteral("entries")); list && list->type() == CloudValue::Type::Array)
            entries += int(list->toArray().size());
    EXPECT_EQ(entries, kJournalEntries) << "entries in B's cache";
    serverDown();
    platform::cloud::CloudDb store(platform::cloud::DocumentStoreChoice::databaseFolderOf(serverDataFolder() + QStringLiteral("/cloud")));
    const auto messagesIn = [](platform::cloud::CloudDb &db) {
        int n = 0;
        for (const auto &doc : platform::cloud::AdminAccess::core(db).adminGroup(QStringLiteral("messages")))
            n += doc->path.contains(QLatin1String("/conversations/"));
        return n;
    };
    const int stored = messagesIn(store);
    EXPECT_GE(stored, 2 * kThreadTurns) << "the thread's messages on the server";
    EXPECT_EQ(messagesIn(cache), stored) << "the thread's messages in B's cache";
}

INSTANTIATE_TEST_SUITE_P(Wirings, TwoComputersQueue, ::testing::Values(TwoComputersWiring::Loopback, TwoComputersWiring::Namespaces),
                         twoComputersWiringName);

} // namespace
} // namespace qh::test
