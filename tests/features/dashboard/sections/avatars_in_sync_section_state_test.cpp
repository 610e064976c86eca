/*
 * Drives the dashboard strip of recommended avatars through a scripted server, a signed-in user
 * and the list cache. The first test checks the text repair alone; the others sign in and bring a
 * section up by hand, mostly after choosing a current avatar. The avatar's id ends the cache key,
 * so a test that seeds the cache must use the id it passed to `enter`, and must seed it before
 * `open`. Cached cards paint first, then the server's answer replaces them unless it is empty.
 * Descriptions are repaired for display, while the cache and the chat page get them as received.
 */
#include <gtest/gtest.h>

#include "app/app_routes.h"
#include "features/dashboard/sections/avatars_in_sync_section_state.h"
#include "features/home/home_controller.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "services/cache/snap_cache.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;
using State = AvatarsInSyncSectionState;

namespace {

// Each character of `utf8` as one code unit, as a mangling server sends it.
QString mangled(const QString &text) {
    QString out;
    // `char` may be signed, so the cast keeps a byte such as 0xC3 at U+00C3 instead of letting it
    // widen from a negative number. "é" becomes the two units U+00C3 U+00A9.
    for (const char byte : text.toUtf8()) out += QChar(static_cast<uchar>(byte));
    return out;
}

TEST(AvatarsInSyncDecode, RepairsOnlyBytesThatAreValidUtf8) {
    // These look close to broken text but must pass unchanged. "Café" has a lone U+00E9, which as
    // a byte would start a longer sequence that never comes; U+00A9 twice is two continuation
    // bytes with no lead; the last entry is "n" and U+00C3, a sequence cut in half. The emoji's
    // units lie above 0xFF, so they cannot be bytes at all.
    const QString plain[] = {QString(), QStringLiteral("Walks by the river"), QStringLiteral("Café"), QStringLiteral("Señor Müller"),
                             QStringLiteral("Smiles 😊 often"), QStringLiteral("x\u00A9\u00A9y"), mangled(QStringLiteral("né")).left(2)};
    for (const QString &text : plain) EXPECT_EQ(State::decodeEmotions(text), text) << text.toStdString();
    EXPECT_EQ(State::decodeEmotions(QStringLiteral("\u00C3\u00A9")), QStringLiteral("é"));
    EXPECT_EQ(State::decodeEmotions(mangled(QStringLiteral("Feeling 😊 and café"))), QStringLiteral("Feeling 😊 and café"));
    EXPECT_EQ(State::decodeEmotions(mangled(QStringLiteral("\uFEFFhi é"))), QStringLiteral("\uFEFFhi é")) << "a leading mark is kept";
}

class AvatarsInSyncTest : public SignedInCloudTest {
protected:
    // Returns void because the fatal gtest assertions can only be used in such functions. The wait
    // matters: the section's cache key depends on the current avatar, which the home controller
    // learns only after the document is written.
    void enter(const char *avatarId) {
        server.on("POST", "/users/cache/avatar").reply(200, "{}");
        signIn("u1");
        admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", avatarId}, {"name", "Nova"}}}});
        auto home = platform::Registry::instance().put(std::make_shared<HomeController>());
        ASSERT_TRUE(waitUntil([&] { return home->currentAvatarIdSync() == QString::fromLatin1(avatarId); }));
    }
    // Makes the two calls the QML engine would make around setting properties, in its order. Tests
    // look at `loading()` straight afterwards, so anything painted from the cache must be there
    // when this returns.
    std::unique_ptr<State> open() {
        auto state = std::make_unique<State>();
        state->classBegin();
        state->componentComplete();
        return state;
    }
    static QStringList names(const State &s) {
        QStringList out;
        for (const RecommendedAvatar &a : s.avatars()) out << a.name;
        return out;
    }
    // The owner id differs from the avatar id ("bobAv" belongs to "o-bobAv"), so a test notices
    // when the two are swapped.
    static Json avatar(const char *id, const char *name) { return {{"id", id}, {"name", name}, {"user_id", std::string("o-") + id}}; }
};

TEST_F(AvatarsInSyncTest, CachedCardsStayWhenTheServerHasNothingAndTheCacheIsKept) {
    enter("a1");
    SnapCache::writeList("dash:nearby_avatars:a1", {avatar("bobAv", "Bobby")});
    server.on("GET", "/avatars/recommendations/{id}").replyJson(200, {{"avatars", Json::array()}});
    auto state = open();
    EXPECT_FALSE(state->loading()) << "painted from the cache at once";
    EXPECT_EQ(names(*state), QStringList({"Bobby"}));
    ASSERT_TRUE(server.waitForRequest("GET", "/avatars/recommendations/{id}"));
    // Seeing the request does not mean its answer has been handled; without this pause the next
    // check could pass before the empty list arrives.
    settle();
    EXPECT_EQ(names(*state), QStringList({"Bobby"}));
    ASSERT_TRUE(SnapCache::readList("dash:nearby_avatars:a1"));
    EXPECT_EQ(SnapCache::readList("dash:nearby_avatars:a1")->size(), 1);
    EXPECT_EQ(server.requestsTo("GET", "/avatars/recommendations/{id}").first().query.queryItemValue("limit"), "20");
}

TEST_F(AvatarsInSyncTest, AnUnreadableCacheIsIgnoredWholeAndAFreshAnswerIsCached) {
    enter("a2");
    // The second entry's id is a number, not text. That one entry makes the whole list unusable,
    // so Bobby is not shown either.
    SnapCache::writeList("dash:nearby_avatars:a2", {avatar("bobAv", "Bobby"), Json{{"id", 7}}});
    server.on("GET", "/avatars/recommendations/{id}")
        .replyJson(200, {{"avatars", Json::array({{{"id", "cyAv"}, {"name", "Cy"}, {"user_id", "cy"}, {"description", "\u00C3\u00A9t\u00C3\u00A9"}}})}});
    auto state = open();
    EXPECT_TRUE(state->loading()) << "one bad entry: nothing from the cache";
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }));
    EXPECT_EQ(names(*state), QStringList({"Cy"}));
    // The five units received come out as the three letters of "été" in the row, while the cache
    // below still holds all five.
    EXPECT_EQ(state->avatarRows().at(0).toMap().value("description"), QStringLiteral("été"));
    const auto cached = SnapCache::readList("dash:nearby_avatars:a2");
    ASSERT_TRUE(cached && cached->size() == 1);
    EXPECT_EQ(json::text(cached->first(), "description"), QStringLiteral("\u00C3\u00A9t\u00C3\u00A9")) << "cached as received";
}

TEST_F(AvatarsInSyncTest, StartChatOpensTheAvatarChatWithTheCardAsReceived) {
    // The shared instance points at this local object, so the last line of the test puts null back
    // before the navigator goes out of scope.
    platform::Navigator navigator(platform::Registry::instance());
    navigator.setRoutes(AppRoutes::allPages());
    platform::Navigator::setInstance(&navigator);
    enter("a3");
    Json bob = avatar("bobAv", "Bobby");
    bob["description"] = "\u00C3\u00A9t\u00C3\u00A9";
    SnapCache::writeList("dash:nearby_avatars:a3", {bob});
    server.on("GET", "/avatars/recommendations/{id}").replyJson(200, {{"avatars", Json::array()}});
    auto state = open();
    ASSERT_EQ(names(*state), QStringList({"Bobby"}));
    // The strip holds one card, so index 1 is just past its end. It goes first: had it opened a
    // page, the depth checked below would be 2.
    state->startChat(1);
    state->startChat(0);
    settle();
    const platform::Page *page = navigator.top();
    ASSERT_NE(page, nullptr) << "a page of the application's routes";
    EXPECT_TRUE(page->source.toString().endsWith("features/avatar_chat/SchatScreen.qml")) << page->source.toString().toStdString();
    EXPECT_EQ(navigator.depth(), 1) << "an index outside the strip opens nothing";
    EXPECT_EQ(page->properties.value("otherAvatarId"), QStringLiteral("bobAv"));
    EXPECT_EQ(page->properties.value("otherUserId"), QStringLiteral("o-bobAv"));
    EXPECT_EQ(page->properties.value("otherAvatarDescription"), QStringLiteral("\u00C3\u00A9t\u00C3\u00A9")) << "not repaired";
    EXPECT_TRUE(page->properties.value("isAvatarMode").toBool());
    EXPECT_TRUE(page->properties.value("startWithAvatar").toBool());
    platform::Navigator::setInstance(nullptr);
}

// With no avatar chosen, loading must still come to an end, or the section would wait forever for
// an id.
TEST_F(AvatarsInSyncTest, WithoutAnAvatarTheKeyEndsInNullAndTheStripIsEmpty) {
    signIn("u1");
    State state;
    EXPECT_EQ(state.cacheKey(), "dash:nearby_avatars:null");
    state.classBegin();
    state.componentComplete();
    ASSERT_TRUE(waitUntil([&] { return !state.loading(); }));
    EXPECT_TRUE(state.avatars().isEmpty());
    EXPECT_FALSE(state.openProfile("bobAv", "")) << "no owner, no profile";
}

} // namespace
