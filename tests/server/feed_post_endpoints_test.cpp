/*
 * Covers publishing to the feed, rewriting a post's text with a model, and keeping posts meant for
 * outside platforms. The feed tests swap the fixture's server for one that resolves host names
 * from a fixed table, so the checks on media addresses run without a network. They start from one
 * acceptable post body and change a few fields, so that a refusal can be traced to the change. The
 * rewrite tests use another fixture, whose model provider gives prepared answers and records what
 * it was sent.
 */
#include <map>

#include "cloud_admin.h"
#include "model_proxy_fixture.h"
#include "server_fixture.h"

#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"
#include "server/feed/feed_post_endpoints.h"
#include "server/social/outside_post_endpoints.h"

using namespace qh;
using namespace qh::test;

namespace {

// The server's resolver, answered here: no outside lookup in a test.
server::HostResolver feedNames(std::map<QString, QList<QHostAddress>> names) {
    // The table is captured by copy, because the server keeps the resolver and calls it after
    // feedNames has returned.
    return [names](QString host) -> QCoro::Task<QList<QHostAddress>> {
        // Host names ignore case and the table's keys are lower case, so the name is lowered
        // first. An unknown name gives an empty list, not an error; the nowhere.example case below
        // relies on that.
        const auto found = names.find(host.toLower());
        QList<QHostAddress> addresses = found == names.end() ? QList<QHostAddress>() : found->second;
        co_return addresses;
    };
}

class FeedPostEndpointsTest : public ServerFixture {
protected:
    void SetUp() override {
        // Destroys the fixture's server first. Assigning straight away would build the new server
        // while the old one still existed.
        server.reset();
        // The table holds a name with a public address, one with a local address and one with
        // both. The replacement must come before start(), so that the server answering the calls
        // is the one with this table.
        server = std::make_unique<server::ProductServer>(server::ProductServer::Options{
            0, TempHome::current()->appData() + "/server", &cloud(), {},
            feedNames({{"media.example", {QHostAddress("93.184.216.34")}},
                     {"rebound.example", {QHostAddress("192.168.1.20")}},
                     {"split.example", {QHostAddress("93.184.216.34"), QHostAddress("10.0.0.7")}}})});
        start();
        ann = idTokenFor("ann");
        CloudAdmin(cloud().db()).set("avatars/bobAv", {{"userId", "bob"}, {"name", "Bobby"}});
        CloudAdmin(cloud().db()).set("avatars/annAv", {{"userId", "ann"}, {"name", "Annie"}});
        CloudAdmin(cloud().db()).set("users/ann/avatars/annAv", {{"name", "Annie"}});
    }
    // A post the server accepts as it stands. Fields in extra replace whole top-level values: a
    // new mediaItems takes the place of both images and is not merged with them.
    static Json body(Json extra = Json::object()) {
        Json b{{"userId", "ann"}, {"avatarId", "annAv"}, {"avatarName", "Annie"}, {"contentType", "carousel"},
               {"title", ""}, {"content", "Two views #sea"}, {"hashtags", {"sea"}},
               {"mediaItems", Json::array({{{"type", "image"}, {"url", "https://media.example/1.jpg"}, {"thumbnailUrl", "https://media.example/1.jpg"}},
                                           {{"type", "image"}, {"url", "https://media.example/2.jpg"}, {"thumbnailUrl", "https://media.example/2.jpg"}}})},
               {"mood", ""}, {"source", "app"}, {"status", "published"}, {"sourceType", "post"},
               {"sourceCollection", "quarn_feed_posts"}};
        for (auto &[k, v] : extra.items()) b[k] = v;
        return b;
    }
    // Sends ann's token whatever the body says, so a body with another userId tests the mismatch
    // between the two.
    platform::net::Response publish(const Json &b) { return call("POST", "/api/v1/feed/posts", dumpJson(b), ann); }
    QString ann;
};

TEST_F(FeedPostEndpointsTest, APostIsStoredForTheFeedAndShowsOnTheTimeline) {
    const auto answer = publish(body());
    ASSERT_EQ(answer.status, 201) << answer.body.toStdString();
    const QString id = QString::fromStdString(parseJson(answer.body)["postId"].get<std::string>());
    ASSERT_FALSE(id.isEmpty());

    const auto stored = runTask(cloud().db().collection("quarn_feed_posts").doc(id).get());
    ASSERT_TRUE(stored.exists());
    const Json doc = platform::cloud::toJson(stored.data(), {.plain = true});
    EXPECT_EQ(doc["userId"], "ann");
    EXPECT_EQ(doc["avatarName"], "Annie");
    EXPECT_EQ(doc["contentType"], "carousel");
    EXPECT_EQ(doc["content"], "Two views #sea");
    EXPECT_EQ(doc["mediaItems"].size(), 2u);
    EXPECT_EQ(doc["hashtags"], Json({"sea"}));
    EXPECT_EQ(doc["status"], "published");
    EXPECT_EQ(doc["likes"], 0);
    // Both fields must name the same instant, because the timeline orders by the key and readers
    // of the document go by createdAt.
    EXPECT_EQ(stored.data().value("createdAt").type(), platform::cloud::CloudValue::Type::Timestamp);
    EXPECT_EQ(stored.data().value("createdAtMillis").toInt(), stored.data().value("createdAt").toTimestamp().millis())
        << "written with its time key";

    // Nothing is drained in between, so a post must be on the timeline as soon as its publish call
    // has answered.
    const Json timeline = parseJson(call("GET", "/api/v1/feed/timeline/home?limit=20&offset=0", {}, ann).body);
    ASSERT_EQ(timeline["posts"].size(), 1u);
    EXPECT_EQ(timeline["posts"][0]["postId"], id.toStdString());
}

// A post card reads "commentCount" from the timeline; posts stored earlier kept their count as "comments".
TEST_F(FeedPostEndpointsTest, ACommentRaisesTheCountThePostCardReads) {
    const auto published = publish(body());
    ASSERT_EQ(published.status, 201);
    const std::string fresh = parseJson(published.body)["postId"];
    CloudAdmin(cloud().db()).set("quarn_feed_posts/old", {{"userId", "bob"}, {"content", "Earlier"}, {"status", "published"},
                                                          {"likes", 0}, {"comments", 2},
                                                          {"createdAt", "2026-01-01T10:00:00Z"}});
    // Maps each post id to the commentCount served. A post without the field is entered as null
    // and not skipped, so comparing the whole map catches it. The older field name must not reach
    // the reader.
    const auto countsOnTimeline = [&] {
        std::map<std::string, Json> counts;
        const auto timeline = call("GET", "/api/v1/feed/timeline/home?limit=20&offset=0", {}, ann);
        EXPECT_EQ(timeline.status, 200) << timeline.body.toStdString();
        const Json answer = parseJson(timeline.body);
        for (const Json &p : answer["posts"]) {
            EXPECT_FALSE(p.contains("comments")) << p.dump();
            counts[p["postId"]] = p.value("commentCount", Json());
        }
        return counts;
    };
    // The older count is already served under the new name here, before any new comment has
    // touched that post.
    EXPECT_EQ(countsOnTimeline(), (std::map<std::string, Json>{{fresh, 0}, {"old", 2}}));

    for (const std::string &id : {fresh, std::string("old")}) {
        const auto answer = call("POST", QStringLiteral("/api/v1/feed/posts/%1/comment").arg(QString::fromStdString(id)),
                                 dumpJson({{"text", "Nice"}}), ann);
        ASSERT_EQ(answer.status, 201) << answer.body.toStdString();
    }
    // The new comment on "old" has to build on the 2 kept under the earlier name and give 3;
    // starting from the missing commentCount would give 1.
    EXPECT_EQ(countsOnTimeline(), (std::map<std::string, Json>{{fresh, 1}, {"old", 3}}));
}

TEST_F(FeedPostEndpointsTest, ALoopPostedBeforeNamesTheExistingPost) {
    const Json loop = body({{"contentType", "loop"}, {"sourceCollection", "videos"}, {"sourceType", "video"},
                            {"sourceId", "loop1"}, {"extra", Json::object()}});
    const auto first = publish(loop);
    ASSERT_EQ(first.status, 201);
    // The same source sent again is a conflict. The answer carries the first post's id, so a
    // client can lead the person to it and need not search.
    const auto again = publish(loop);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(parseJson(again.body)["existingPostId"], parseJson(first.body)["postId"]);
    // Kind and collection are the same as before and sourceId differs, so the source's id is part
    // of what makes a loop a repeat.
    EXPECT_EQ(publish(body({{"contentType", "loop"}, {"sourceCollection", "videos"}, {"sourceId", "loop2"}})).status, 201)
        << "another loop is a post of its own";
}

TEST_F(FeedPostEndpointsTest, RefusalsSayWhy) {
    // Apart from the named change, the body is one that is accepted. Acting as someone else gives
    // 403 and unfit content 400. In the thumbnail case the main address is acceptable, so the
    // thumbnail has to be checked on its own.
    struct Case {
        const char *what;
        Json change;
        int status;
    } cases[] = {
        {"posting as someone else", {{"userId", "bob"}}, 403},
        {"another person's avatar", {{"avatarId", "bobAv"}}, 403},
        {"an unknown kind", {{"contentType", "poll"}}, 400},
        {"a file path as media", {{"mediaItems", Json::array({{{"type", "image"}, {"url", "/home/ann/a.jpg"}}})}}, 400},
        {"plain http elsewhere", {{"mediaItems", Json::array({{{"type", "image"}, {"url", "http://tracker.example/a.jpg"}}})}}, 400},
        {"a plain http thumbnail", {{"mediaItems", Json::array({{{"type", "image"}, {"url", "https://media.example/a.jpg"}, {"thumbnailUrl", "http://media.example/a.jpg"}}})}}, 400},
        {"a script address", {{"mediaItems", Json::array({{{"type", "image"}, {"url", "javascript:alert(1)"}}})}}, 400},
        {"a local file address", {{"mediaItems", Json::array({{{"type", "video"}, {"url", "file:///home/ann/.ssh/id_rsa"}}})}}, 400},
        {"user info in the address", {{"mediaItems", Json::array({{{"type", "image"}, {"url", "https://a:b@media.example/a.jpg"}}})}}, 400},
        {"nothing to show", {{"content", "  "}, {"mediaItems", Json::array()}}, 400},
    };
    for (const Case &c : cases) {
        const auto answer = publish(body(c.change));
        EXPECT_EQ(answer.status, c.status) << c.what;
        // A refusal must carry text that a client can show, whatever its status.
        EXPECT_FALSE(json::string(parseJson(answer.body), "detail").isEmpty()) << c.what;
    }
    EXPECT_EQ(call("POST", "/api/v1/feed/posts", dumpJson(body())).status, 401) << "needs a person";
}

TEST_F(FeedPostEndpointsTest, ThisComputersOwnStorageLinksAreTheOnlyPlainHttpMedia) {
    const QString own = cloud().storage().publicUrlFor("users/ann/feed/a.jpg");
    ASSERT_TRUE(own.startsWith("http://")) << own.toStdString();
    const QUrl base = cloud().storage().downloadBase();
    // Starts with the same characters as the real base, host and port included, and then runs on
    // into another domain. Comparing the start of the text is therefore not enough to recognise
    // the store's links.
    const QString lookAlike = QStringLiteral("http://%1:%2.evil.example/v0/b/x/o/a.jpg").arg(base.host()).arg(base.port());
    // Same host and path on port 1: the port is removed first, then a new one is put after the
    // host. Another port on this computer belongs to another service, so the host alone must not
    // decide.
    const QString otherPort = QUrl(own).adjusted(QUrl::RemovePort).toString().replace(base.host(), base.host() + ":1");
    const struct {
        QString url;
        int status;
    } cases[] = {{own, 201}, {lookAlike, 400}, {otherPort, 400}};
    for (const auto &c : cases) {
        const auto answer = publish(body({{"mediaItems", Json::array({{{"type", "image"}, {"url", c.url.toStdString()}}})}}));
        EXPECT_EQ(answer.status, c.status) << c.url.toStdString() << ' ' << answer.body.toStdString();
    }
}

TEST_F(FeedPostEndpointsTest, TooManyPostsInAShortTimeAreAskedToWait) {
    // Fills the window exactly. The bodies are identical, which is fine for a carousel, as it does
    // not count as a repeat the way a loop from the same source does. ASSERT stops at the first
    // refusal and prints how many had passed.
    for (int i = 0; i < server::FeedPostEndpoints::kMostPostsPerWindow; ++i) ASSERT_EQ(publish(body()).status, 201) << i;
    const auto answer = publish(body());
    EXPECT_EQ(answer.status, 429);
    EXPECT_FALSE(json::string(parseJson(answer.body), "detail").isEmpty());
}

class PostTextEndpointsTest : public ModelEndpointFixture {
protected:
    // Posts to the rewrite endpoint with the fixture's token and gives up after ten seconds.
    platform::net::Response rewrite(const Json &body) {
        platform::net::Headers headers{platform::net::Header("Authorization", "Bearer " + token.toUtf8()),
                                       platform::net::Header("Content-Type", "application/json")};
        return runTask(platform::net::request("POST", url("/social/regenerate-post-text"), headers, dumpJson(body),
                                              std::chrono::seconds(10)));
    }
    // user_id joins the person and an avatar; a test below swaps in "bob_av1" and is refused. The
    // empty text among the others must reach the model, while imageUrl must not.
    static Json request() {
        return {{"user_id", "ann_av1"}, {"post_number", 2}, {"existing_post_text", "sea was nice"},
                {"other_post_texts", {"Went to the coast.", ""}}, {"avatar_data", {{"name", "Annie"}, {"imageUrl", "x"}}}};
    }
};

TEST_F(PostTextEndpointsTest, TheModelRewritesThePostWithTheThreadAsContext) {
    configureModel();
    // The model's answer is itself JSON text, with blanks around the sentence that must be gone
    // from the endpoint's answer. It has to be registered before the rewrite is asked for.
    provider.on("POST", "/v1/chat/completions").reply(completion(R"({"text": "  The sea was glorious today.  "})"));
    const auto answer = rewrite(request());
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_EQ(parseJson(answer.body), (Json{{"success", true}, {"text", "The sea was glorious today."}}));
    // Looks at what the provider received. The context is the second message, whose content is
    // JSON kept as a string, so it needs a parse of its own.
    const Json sent = provider.requestsTo("POST", "/v1/chat/completions").first().json();
    const Json about = parseJson(QByteArray::fromStdString(sent["messages"][1]["content"].get<std::string>()));
    EXPECT_EQ(about["existing_post_text"], "sea was nice");
    EXPECT_EQ(about["other_post_texts"], Json({"Went to the coast.", ""}));
    EXPECT_EQ(about["post_number"], 2);
    // Comparing the whole object, and not just the name, shows that imageUrl was left out.
    EXPECT_EQ(about["avatar"], (Json{{"name", "Annie"}}));
}

TEST_F(PostTextEndpointsTest, WithoutAUsableModelTheRewriteFailsClearly) {
    // Has to run before configureModel(), as it needs a server with no model set up.
    const auto unset = rewrite(request());
    EXPECT_EQ(unset.status, 503) << "no model set up";
    EXPECT_FALSE(json::string(parseJson(unset.body), "detail").isEmpty());
    configureModel();
    // A plain sentence is a valid completion but not the JSON object with a text that the endpoint
    // reads. A bad answer from the model gives 502, which keeps it apart from the 503 for a
    // missing setup.
    provider.on("POST", "/v1/chat/completions").reply(completion("I like it."));
    EXPECT_EQ(rewrite(request()).status, 502) << "an answer without text";
    // The model is set up by now, so this 403 and the 400 below come from the request itself.
    Json other = request();
    other["user_id"] = "bob_av1";
    EXPECT_EQ(rewrite(other).status, 403);
    other = request();
    other["post_number"] = 0;
    EXPECT_EQ(rewrite(other).status, 400);
}

TEST_F(FeedPostEndpointsTest, TheWebhookKeepsAnOutsidePostAndSaysItWasNotPosted) {
    const Json request{{"userId", "ann"}, {"reviewId", "journal_post_ann_1"}, {"platforms", {"x"}}, {"content", "Hi"}};
    const auto answer = call("POST", "/webhook/confirm-post", dumpJson(request), ann);
    // The HTTP status says that the request was handled and kept; the body says that nothing was
    // posted. A client has to read the body to learn the outcome.
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const Json body = parseJson(answer.body);
    EXPECT_EQ(body["status"], "error");
    EXPECT_EQ(body["success"], false);
    EXPECT_EQ(body["message"], server::OutsidePostEndpoints::notPostedMessage().toStdString());
    // Kept under the caller, with the reviewId as the document's id.
    const auto kept = runTask(cloud().db().doc("users/ann/outside_post_requests/journal_post_ann_1").get());
    ASSERT_TRUE(kept.exists());
    EXPECT_EQ(kept.data().value("content").toString(), "Hi");
    EXPECT_EQ(kept.data().value("status").toString(), "not_posted");

    Json other = request;
    other["userId"] = "bob";
    EXPECT_EQ(call("POST", "/webhook/confirm-post", dumpJson(other), ann).status, 403);

    // What the store cannot keep is the sender's to mend: each of these was a 500.
    Json deep = "x";
    // Each round wraps the value once more, so "x" ends up inside thirty nested objects.
    for (int i = 0; i < 30; ++i) deep = Json{{"d", deep}};
    const struct {
        const char *what;
        const char *key;
        Json value;
    } malformed[] = {
        {"a 2 MB field", "content", std::string(2 * 1024 * 1024, 'a')},
        {"nested lists", "platforms", Json::array({Json::array({"x"})})},
        {"an empty field name", "extra", Json{{"", 1}}},
        {"nesting past the store's depth", "extra", deep},
    };
    for (const auto &c : malformed) {
        Json sent = request;
        // The id is taken from the key, so these requests do not aim at the document kept above.
        // Two cases share "extra" and so an id, which does no harm as both must be refused.
        sent["reviewId"] = std::string("journal_post_ann_") + c.key;
        sent[c.key] = c.value;
        const auto refused = call("POST", "/webhook/confirm-post", dumpJson(sent), ann);
        EXPECT_EQ(refused.status, 400) << c.what;
        // The opening words tie the refusal to what the store can hold; the status alone could
        // also come from some other check.
        EXPECT_TRUE(json::string(parseJson(refused.body), "detail").startsWith("This post cannot be kept")) << c.what;
    }
}

} // namespace

TEST_F(FeedPostEndpointsTest, MediaOnThisComputerOrItsNetworkAreRefusedAndPublicHostsKept) {
    // Addresses written as numbers cover loopback, link-local, private and shared ranges. One is a
    // private IPv4 address in IPv6 form, which a check of IPv6 ranges alone would miss. Names are
    // judged by what the fixture's table gives for them, and one private address among several is
    // enough to refuse, since a later connection may use either.
    const struct {
        const char *url;
        // Empty stands for no thumbnail: the last row has one and is accepted. A row with a public
        // main address and a private thumbnail shows that both are checked.
        const char *thumbnail;
        int status;
    } cases[] = {
        {"https://127.0.0.1:8443/a.jpg", "", 400},
        {"https://169.254.169.254/latest/meta-data/", "", 400},
        {"https://10.0.0.1/", "", 400},
        {"https://[::1]/", "", 400},
        {"https://[::ffff:192.168.0.1]/a.jpg", "", 400},
        {"https://[fe80::1]/a.jpg", "", 400},
        {"https://100.64.0.9/a.jpg", "", 400},
        {"https://0.0.0.0/a.jpg", "", 400},
        {"https://localhost/a.jpg", "", 400},
        {"https://rebound.example/a.jpg", "", 400},      // a name that stands for the local network
        {"https://split.example/a.jpg", "", 400},        // public and private at once
        {"https://nowhere.example/a.jpg", "", 400},      // a name with no address
        {"https://media.example/a.jpg", "https://10.0.0.1/t.jpg", 400},
        {"https://media.example/a.jpg", "https://media.example/t.jpg", 201},
        {"https://93.184.216.34/a.jpg", "", 201},
    };
    for (const auto &c : cases) {
        const auto answer = publish(body({{"mediaItems", Json::array({{{"type", "image"}, {"url", c.url}, {"thumbnailUrl", c.thumbnail}}})}}));
        EXPECT_EQ(answer.status, c.status) << c.url << ' ' << c.thumbnail;
        // The detail must speak of a public host. Without this, a row refused for another reason,
        // such as an address that cannot be parsed, would pass on its status.
        if (c.status == 400)
            EXPECT_NE(json::string(parseJson(answer.body), "detail").indexOf(u"public host"), -1) << c.url << ' ' << answer.body.toStdString();
    }
}
