/*
 * Checks the kept soul state against a plain recomputation: fromStoredEntries works out the
 * expected state from the journal as it stands in the store, and the tests compare it with the
 * answer of the HTTP route or of a SoulStateCache called directly. The fixture starts the server,
 * signs in as ann and offers an admin handle that writes days into the store. One test applies a
 * list of journal changes, each on top of the last, another counts how many days an answer reads,
 * and a third asks while the acknowledgement of a write is held back.
 */
#include <algorithm>
#include <functional>
#include "cloud_admin.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/db_core.h"
#include "platform/json_fields.h"
#include "server/journal/journal_analysis.h"
#include "server/journal/soul_state.h"
#include "server/journal/soul_state_cache.h"
#include "server_fixture.h"

using namespace qh;
using namespace qh::test;
namespace cloud = platform::cloud;
using cloud::CloudArray;
using cloud::CloudMap;
using cloud::CloudValue;

namespace {

const QString kJournal = QStringLiteral("users/ann/journal_entries");

// An analysed entry with scores drawn from `seed` for the dimensions in `mask` (bit d: the d-th).
CloudValue entry(const char *id, const char *avatar, const char *date, unsigned seed, unsigned mask = 0x7F) {
    Json chakras = Json::array();
    for (int d = 0; d < 7; ++d) {
        // The generator steps before the mask is looked at, so a dimension keeps its score
        // whichever others are left out. Seed 1 becomes 1103527590, whose upper bits give 16838;
        // modulo 2001 that is 830, so the first score is -0.17. Scores lie between -1 and 1 in
        // steps of 0.001.
        seed = seed * 1103515245u + 12345u;
        // 0x0F keeps the first four dimensions, 0x70 the last three and 0x55 every second one,
        // starting with the first.
        if (!(mask & (1u << d))) continue;
        chakras.push_back({{"name", server::JournalAnalysis::chakraNames()[d].toStdString()},
                           {"score", double(int((seed >> 16) % 2001) - 1000) / 1000.0}});
    }
    return CloudValue::fromJson(Json{{"id", id}, {"avatar_id", avatar}, {"date", date}, {"chakras", chakras}});
}

CloudMap day(CloudArray entries) { return {{"entries", std::move(entries)}}; }
QString dayPath(const char *id) { return kJournal + u'/' + QLatin1String(id); }

// What the route answered before it kept anything: the state worked out from every stored
// entry of the avatar, the days in id order, entries by date.
std::optional<Json> fromStoredEntries(CloudAdmin &admin, const QString &avatar) {
    QList<Json> entries;
    for (const auto &[path, data] : admin.dump(kJournal)) {
        // A day's path such as users/ann/journal_entries/2026-01-01 holds exactly three slashes;
        // documents at another depth are not days.
        if (path.count(u'/') != 3) continue;
        const CloudValue *list = data.find(QStringLiteral("entries"));
        if (!list || !list->isArray()) continue;
        for (const CloudValue &e : list->toArray()) {
            if (!e.isMap()) continue;
            Json map = cloud::toJson(e.toMap(), cloud::CloudJsonForm{.timestamp = cloud::epochMillis, .plain = true});
            if (json::string(map, "avatar_id") == avatar) entries << std::move(map);
        }
    }
    // ISO times in UTC of one fixed width sort correctly as text. The sort has to be stable: a2
    // and a3 share 2026-01-02T10:00, and a2 must stay first because its day comes first.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Json &a, const Json &b) { return json::string(a, "date") < json::string(b, "date"); });
    return server::SoulState::compute(entries);
}

class KeptSoulState : public ServerFixture {
protected:
    void SetUp() override {
        start();
        token = idTokenFor(QStringLiteral("ann"));
    }
    platform::net::Response ask(const QString &avatar) { return call("GET", "/api/consciousness/soul/ann/" + avatar, {}, token); }
    // Lets a test call SoulStateCache without the route, so that lastDaysRead() can be checked.
    cloud::detail::DbCore &core() { return cloud::AdminAccess::core(cloud().db()); }

    // Five days of two avatars: partial readings, an entry that failed, one without analysis, an
    // entry dated like one of the day before (the days' order holds) and one dated days before
    // its day (the dates' order holds).
    void seedFiveDays() {
        admin.set(dayPath("2026-01-01"), day({entry("a1", "av1", "2026-01-01T08:00:00.000Z", 1), entry("b1", "av2", "2026-01-01T09:00:00.000Z", 2)}));
        admin.set(dayPath("2026-01-02"), day({entry("a2", "av1", "2026-01-02T10:00:00.000Z", 3, 0x0F),
                                              CloudValue::fromJson(Json{{"id", "n2"}, {"avatar_id", "av1"}, {"date", "2026-01-02T11:00:00.000Z"},
                                                                        {"entry", "Only words."}})}));
        admin.set(dayPath("2026-01-03"), day({entry("a3", "av1", "2026-01-02T10:00:00.000Z", 4, 0x70), entry("b3", "av2", "2026-01-03T07:00:00.000Z", 5)}));
        Json failed = cloud::toJson(entry("x4", "av1", "2026-01-04T10:00:00.000Z", 6).toMap());
        failed["isError"] = true;
        // By date the entries of av1 run a1, a4, a2, a3, n2, x4, a5, a5b: a4 moves up to the first
        // day although it is stored in the fourth.
        admin.set(dayPath("2026-01-04"), day({CloudValue::fromJson(failed), entry("a4", "av1", "2026-01-01T12:00:00.000Z", 7)}));
        admin.set(dayPath("2026-01-05"), day({entry("a5", "av1", "2026-01-05T08:00:00.000Z", 8), entry("a5b", "av1", "2026-01-05T21:00:00.000Z", 9, 0x55)}));
    }

    CloudAdmin admin{cloud().db()};
    QString token;
};

TEST_F(KeptSoulState, EqualsTheStateOfTheStoredEntriesThroughEveryChange) {
    seedFiveDays();
    struct Step {
        const char *name;
        std::function<void()> change;
    };
    // The steps build on one another, so their order matters: each starts from the journal and the
    // kept state that the earlier ones left.
    const std::vector<Step> steps = {
        {"the first ask", [] {}},
        {"asked again", [] {}},
        {"a new day", [&] { admin.set(dayPath("2026-01-06"), day({entry("a6", "av1", "2026-01-06T08:00:00.000Z", 10)})); }},
        {"an old entry analysed again", [&] {
             admin.set(dayPath("2026-01-01"), day({entry("a1", "av1", "2026-01-01T08:00:00.000Z", 11), entry("b1", "av2", "2026-01-01T09:00:00.000Z", 2)}));
         }},
        {"only the other avatar's entry", [&] {
             admin.set(dayPath("2026-01-07"), day({entry("b7", "av2", "2026-01-07T08:00:00.000Z", 12)}));
         }},
        {"a day written by the app", [&] {
             runTask(cloud().db().doc(dayPath("2026-01-08")).set(day({entry("a8", "av1", "2026-01-08T08:00:00.000Z", 13)})));
         }},
        {"a day given two entries of one time", [&] {
             // Both dates tie with a2 and a3 as well, so the place of a6 and a6b follows from the
             // day's id first and from their position in the list second.
             admin.set(dayPath("2026-01-06"), day({entry("a6", "av1", "2026-01-02T10:00:00.000Z", 17), entry("a6b", "av1", "2026-01-02T10:00:00.000Z", 18)}));
         }},
        {"the same entries the other way round", [&] {
             // The entries and times are the same and the list order alone differs. The stable
             // sort passes that order on to the computation, so a cache that compared days as
             // unordered sets would miss the change.
             admin.set(dayPath("2026-01-06"), day({entry("a6b", "av1", "2026-01-02T10:00:00.000Z", 18), entry("a6", "av1", "2026-01-02T10:00:00.000Z", 17)}));
         }},
        {"an old day deleted", [&] { admin.remove(dayPath("2026-01-02")); }},
        {"a day whose entries are no list", [&] { admin.set(dayPath("2026-01-05"), {{"entries", "none"}}); }},
        {"a day deleted and written again", [&] {
             admin.remove(dayPath("2026-01-03"));
             admin.set(dayPath("2026-01-03"), day({entry("a3", "av1", "2026-01-03T10:00:00.000Z", 14)}));
         }},
        {"the server started again", [&] { restart(); }},
        {"the store opened again", [&] { cloud().db().terminate(); }},
        {"a new day after the store opened again", [&] {
             admin.set(dayPath("2026-01-09"), day({entry("a9", "av1", "2026-01-09T08:00:00.000Z", 15), entry("b9", "av2", "2026-01-09T08:00:00.000Z", 16)}));
         }},
    };
    for (const Step &step : steps) {
        step.change();
        // Both avatars are asked after each step, so a change to one that spoils the other's
        // answer shows up too.
        for (const QString &avatar : {QStringLiteral("av1"), QStringLiteral("av2")}) {
            const std::optional<Json> expected = fromStoredEntries(admin, avatar);
            ASSERT_TRUE(expected) << step.name;
            const auto answer = ask(avatar);
            ASSERT_EQ(answer.status, 200) << step.name << " " << avatar.toStdString() << ": " << answer.body.toStdString();
            EXPECT_EQ(parseJson(answer.body), *expected) << step.name << " " << avatar.toStdString();
        }
    }

    // With no entries left there is no state to give, so the answer kept for av1 must not be
    // served any longer.
    for (const auto &[path, data] : admin.dump(kJournal)) admin.remove(path);
    EXPECT_EQ(ask(QStringLiteral("av1")).status, 404) << "every day is gone";
    EXPECT_EQ(ask(QStringLiteral("av3")).status, 404);
}

// What an answer costs: nothing of the journal when it did not change, the changed days when it
// did, and after a new start only the mark and the kept answer.
TEST_F(KeptSoulState, AnUnchangedJournalReadsNoDayAndAChangeOnlyItsOwn) {
    for (unsigned i = 0; i < 30; ++i) {
        const QString date = QStringLiteral("2025-12-%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        const QByteArray at = (date + QStringLiteral("T08:00:00.000Z")).toUtf8();
        // i = 0, 3, ... 27 go to av2, which makes 10 days for av2 and 20 for av1. The days 02 and
        // 03 (i = 1 and 2), changed below, belong to av1.
        admin.set(kJournal + u'/' + date, day({entry("e", i % 3 ? "av1" : "av2", at.constData(), i)}));
    }
    server::SoulStateCache cache;
    const auto first = cache.answer(core(), QStringLiteral("ann"), QStringLiteral("av1"));
    ASSERT_TRUE(first.served);
    EXPECT_EQ(first.state, fromStoredEntries(admin, QStringLiteral("av1")));
    // All 30 days are read although 20 of them hold av1; the readings of the others serve av2
    // later.
    EXPECT_EQ(cache.lastDaysRead(), 30);
    EXPECT_EQ(cache.answer(core(), QStringLiteral("ann"), QStringLiteral("av1")).state, first.state);
    EXPECT_EQ(cache.lastDaysRead(), 0);

    admin.set(kJournal + QStringLiteral("/2025-12-02"), day({entry("e", "av1", "2025-12-02T09:00:00.000Z", 99)}));
    EXPECT_EQ(cache.answer(core(), QStringLiteral("ann"), QStringLiteral("av1")).state, fromStoredEntries(admin, QStringLiteral("av1")));
    EXPECT_EQ(cache.lastDaysRead(), 1);
    admin.remove(kJournal + QStringLiteral("/2025-12-03"));
    EXPECT_EQ(cache.answer(core(), QStringLiteral("ann"), QStringLiteral("av1")).state, fromStoredEntries(admin, QStringLiteral("av1")));
    EXPECT_EQ(cache.lastDaysRead(), 0) << "a deletion is found from the ids";

    // A second cache object starts without the first one's memory, so zero days read means that
    // the readings came from what was kept in the store.
    cloud().db().terminate();
    server::SoulStateCache restarted;
    EXPECT_EQ(restarted.answer(core(), QStringLiteral("ann"), QStringLiteral("av1")).state, fromStoredEntries(admin, QStringLiteral("av1")));
    EXPECT_EQ(restarted.lastDaysRead(), 0);
    EXPECT_EQ(restarted.answer(core(), QStringLiteral("ann"), QStringLiteral("av2")).state, fromStoredEntries(admin, QStringLiteral("av2")));
    EXPECT_EQ(restarted.lastDaysRead(), 0) << "another avatar is worked out from the kept readings";
}

// Until the store has a write, the app's own view holds it: the state is read from the entries.
TEST_F(KeptSoulState, AWriteNotYetAcknowledgedIsInTheAnswer) {
    admin.set(dayPath("2026-02-01"), day({entry("a", "av1", "2026-02-01T08:00:00.000Z", 1)}));
    EXPECT_EQ(parseJson(ask(QStringLiteral("av1")).body)["cycleCount"], 1);
    admin.holdAcks();
    // The task cannot finish while acknowledgements are held, so it is kept and awaited after
    // releaseAcks(). Awaiting it here would wait for something the test itself holds back.
    auto pending = cloud().db().doc(dayPath("2026-02-02")).set(day({entry("b", "av1", "2026-02-02T08:00:00.000Z", 2)}));
    drainEvents();
    EXPECT_EQ(parseJson(ask(QStringLiteral("av1")).body)["cycleCount"], 2);
    admin.releaseAcks();
    runTask(std::move(pending));
    const auto answer = ask(QStringLiteral("av1"));
    EXPECT_EQ(parseJson(answer.body), *fromStoredEntries(admin, QStringLiteral("av1")));
}

} // namespace
