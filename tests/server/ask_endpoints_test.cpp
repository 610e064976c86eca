/*
 * Sends verdicts on ask cards through the HTTP route and reads the stored document back to see
 * what each one did. A card is written with the admin client, answered with Ann's token and read
 * again as JSON. One test covers the accepted verdicts and the other the refusals, which must
 * leave the document as it was.
 */
#include <gtest/gtest.h>

#include "cloud_admin.h"
#include "server_fixture.h"

#include "platform/cloud/db/cloud_json.h"
#include "platform/time/clock.h"

using namespace qh;
using platform::cloud::CloudMap;

namespace {

class AskEndpointsTest : public test::ServerFixture {
protected:
    platform::ScopedManualClock clock;
    QString token;

    void SetUp() override {
        start();
        token = idTokenFor(QStringLiteral("ann"));
    }
    void store(const QString &id, const Json &doc) {
        test::CloudAdmin(cloud().db()).set("users/ann/loops/" + id, CloudMap::fromJson(doc));
    }
    // Dereferences the result of the read, so it may be used just for ids that were stored before.
    Json stored(const QString &id) {
        return platform::cloud::toJson(*test::CloudAdmin(cloud().db()).read("users/ann/loops/" + id));
    }
    // Parsing with false as the last argument gives a discarded value for a bad body instead of
    // throwing, so the status can still be compared.
    std::pair<int, Json> answer(const QString &id, const char *verb) {
        const auto r = call("POST", "/api/v1/asks/" + id + "/" + verb + "?m=card", "{}", token);
        return {r.status, Json::parse(r.body.toStdString(), nullptr, false)};
    }
};

} // namespace

TEST_F(AskEndpointsTest, VerdictsCloseDropOrKeepTheAskCard) {
    const Json ask = {{"text", "Send Ana the slides"}, {"origin", "ask"}, {"state", "committed"}, {"ask", {{"kind", "promise"}}}};
    store("lp_a", ask);
    store("lp_b", ask);
    // Each verdict gets its own copy of the card, so one answer cannot influence the next.
    store("lp_c", ask);

    EXPECT_EQ(answer("lp_a", "later").first, 200);
    EXPECT_EQ(stored("lp_a")["state"], "committed") << "later keeps the card open";
    EXPECT_EQ(stored("lp_a")["ask"]["verdict"], "later");
    EXPECT_EQ(stored("lp_a")["ask"]["kind"], "promise") << "the ask's own fields stay";

    EXPECT_EQ(answer("lp_b", "done"), std::make_pair(200, Json{{"ok", true}, {"verdict", "done"}}));
    EXPECT_EQ(stored("lp_b")["state"], "done");
    EXPECT_TRUE(stored("lp_b").contains("closed_at"));

    EXPECT_EQ(answer("lp_c", "not-useful").first, 200);
    EXPECT_EQ(stored("lp_c")["state"], "dropped");
    // The verb in the address has a hyphen and the stored verdict an underscore.
    EXPECT_EQ(stored("lp_c")["ask"]["verdict"], "not_useful");
}

TEST_F(AskEndpointsTest, UnknownIdsAndVerbsAreRefusedWithADetail) {
    store("lp_task", {{"text", "A plain task"}, {"origin", "manual"}});
    // lp_task is refused with 404 for "done" but with 400 for "maybe", so the verb is checked
    // before the document.
    const struct {
        const char *id;
        const char *verb;
        int status;
    } cases[] = {
        {"lp_none", "done", 404},
        {"lp_task", "done", 404},  // not an ask card
        {"lp_task", "maybe", 400},
    };
    for (const auto &c : cases) {
        const auto [status, body] = answer(c.id, c.verb);
        EXPECT_EQ(status, c.status) << c.id << ' ' << c.verb;
        EXPECT_TRUE(body.contains("detail")) << c.id << ' ' << c.verb;
    }
    EXPECT_EQ(stored("lp_task")["origin"], "manual");
    EXPECT_FALSE(stored("lp_task").contains("state")) << "nothing written";
    EXPECT_EQ(call("POST", "/api/v1/asks/lp_task/done", "{}").status, 401) << "a person's route";
}
