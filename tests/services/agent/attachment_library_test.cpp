/*
 * Checks how an uploaded chat attachment is reported to the server: what the body holds, when a
 * path is sent again and when its mark is dropped. Sending goes on after registerUpload returns,
 * so the tests poll the fake server for requests and drain events before they claim that nothing
 * more came.
 */
#include "services/chat_side/side_fixture.h"

#include "platform/time/clock.h"
#include "services/agent/tools/attachment_library.h"

using namespace qh;
using namespace std::chrono_literals;
using test::runTask;

namespace {

class AttachmentLibraryTest : public test::SideServiceTest {
protected:
    static constexpr const char *Path = "/api/studio/attachment-registered";
    int sent() const { return int(server.requestsTo("POST", Path).size()); }
    void add(const QString &path, const QString &url = QStringLiteral("https://files.storage.test/a.jpg")) {
        AttachmentLibrary::registerUpload(10, "image", "image/jpeg", "a.jpg", path, url);
    }
};

TEST(AttachmentLibraryBody, TrimsPathAndUrlAndLeavesOutEmptyFields) {
    // Only path and URL are trimmed; the name keeps its leading space.
    EXPECT_EQ(parseJson(AttachmentLibrary::registrationBody(12, "file", "application/pdf", " a.pdf", " u/1/a.pdf ", " https://x/a ")),
              parseJson(R"({"path":"u/1/a.pdf","url":"https://x/a","kind":"file","name":" a.pdf","bytes":12,"mime":"application/pdf","surface":"chat"})"));
    // Zero bytes counts as empty, so that key goes missing along with the name and the type.
    const Json bare = parseJson(AttachmentLibrary::registrationBody(0, "image", "", "", "p", "u"));
    EXPECT_EQ(test::keysOf(bare), QStringList({"path", "url", "kind", "surface"}));
}

TEST_F(AttachmentLibraryTest, SendsEachPathOnceWithTheTokenAndNoActor) {
    const QString token = signIn();
    server.on("POST", Path).reply(201, "{}");
    // Trimmed, both calls name one path. The second comes before any reply has been awaited, so
    // the mark has to be set by the call itself.
    add(" users/ann/chat/a.jpg ");
    add("users/ann/chat/a.jpg");
    ASSERT_TRUE(test::waitUntil([&] { return sent() == 1; }));
    test::drainEvents();
    EXPECT_EQ(sent(), 1);
    const auto request = server.requestsTo("POST", Path).constFirst();
    EXPECT_EQ(request.header("Authorization"), "Bearer " + token.toUtf8());
    EXPECT_TRUE(request.header("X-Quarnhold-Actor").isEmpty());
    EXPECT_EQ(request.json()["path"], "users/ann/chat/a.jpg");
    EXPECT_TRUE(AttachmentLibrary::isRegistered("users/ann/chat/a.jpg"));
    // A 201 keeps the path: a later upload of it sends nothing.
    add("users/ann/chat/a.jpg");
    test::drainEvents();
    EXPECT_EQ(sent(), 1);
}

TEST_F(AttachmentLibraryTest, ARefusalOrATimeOutLetsTheNextUploadSendAgain) {
    signIn();
    server.on("POST", Path).reply(500, "{}");
    add("p1");
    // Both conditions are needed: the request is counted before its 500 has come back, and only
    // the reply takes the mark off.
    ASSERT_TRUE(test::waitUntil([&] { return sent() == 1 && !AttachmentLibrary::isRegistered("p1"); }));
    server.on("POST", Path).reply(200, "{}");
    add("p1");
    ASSERT_TRUE(test::waitUntil([&] { return sent() == 2; }));

    // Installed before the upload, so that the request's time limit runs on this clock.
    platform::ScopedManualClock clock;
    server.on("POST", Path).never();
    add("p2");
    ASSERT_TRUE(server.waitForRequest("POST", Path).has_value());
    // Checked while the request hangs; otherwise the last wait could pass without any time-out.
    EXPECT_TRUE(AttachmentLibrary::isRegistered("p2"));
    clock->advance(AttachmentLibrary::Timeout);
    EXPECT_TRUE(test::waitUntil([&] { return !AttachmentLibrary::isRegistered("p2"); }));
}

TEST_F(AttachmentLibraryTest, BlankPathsAndUrlsAreIgnoredAndSignedOutSendsNothing) {
    add("   ");
    // A blank URL is enough to drop the call, and no mark stays behind.
    add("p3", "  ");
    EXPECT_FALSE(AttachmentLibrary::isRegistered("p3"));
    add("p4");
    EXPECT_TRUE(AttachmentLibrary::isRegistered("p4"));  // marked even though nothing can be sent
    test::drainEvents();
    EXPECT_EQ(sent(), 0);
}

} // namespace
