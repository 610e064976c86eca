/*
 * Exercises the avatar list, the create dialog, the detail page and its voice panel against a fake
 * cloud and a fake product server. An avatar lives in two documents, avatars/{id} and
 * users/u1/avatars/{id}, and users/u1.currentAvatar points at the chosen one, so a change may have
 * to reach three places. Generated pictures take a longer way: the server returns an execution id,
 * and the outcome arrives later as a change to generation_processes/{id}. runTask runs a coroutine
 * to its end, settle lets cloud work catch up, and advance moves the fake clock that drives typing
 * delays, clean-up and time-outs. A route is stubbed before the action that calls it, and stubbing
 * it again replaces the answer.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QUrl>
#include "features/settings/account/avatar_detail_controller.h"
#include "features/settings/account/avatars_view_controller.h"
#include "features/settings/account/create_avatar_dialog_controller.h"
#include "features/avatar_setup/avatar_look_sheet.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/media/video_backend.h"
#include "platform/net/http.h"
#include <QFile>
#include <QUrlQuery>
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "signed_in_cloud.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;
using namespace std::chrono_literals;

namespace {

// A signed-in person with the cloud, a fake product server and a navigator of the test's own.
class AvatarsTest : public SignedInCloudTest {
protected:
    // The navigator is built on the registry, so the registry must be declared first: members are
    // created in this order and destroyed in reverse.
    platform::Registry registry;
    platform::Navigator nav{registry};

    // The code under test reaches the navigator through its static instance. The destructor clears
    // it, so nothing later can reach the destroyed member.
    AvatarsTest() { platform::Navigator::setInstance(&nav); }
    ~AvatarsTest() override { platform::Navigator::setInstance(nullptr); }

    // Empty text means no snackbar is showing. A test that expects silence after an earlier
    // message has to dismiss that message first.
    QString toast() { return nav.snackbar().showing() ? nav.snackbar().current().text : QString(); }
    // Writes both copies with admin access. An owner other than u1 gives an avatar that sits in
    // u1's list but belongs to somebody else.
    void own(const QString &id, const QString &name, qint64 createdMs, const QString &owner = QStringLiteral("u1")) {
        const CloudMap avatar{{"name", name}, {"imageUrl", ""}, {"userId", owner}, {"createdAt", platform::Timestamp::fromMillis(createdMs)}};
        admin.set("users/u1/avatars/" + id, avatar);
        admin.set("avatars/" + id, avatar);
    }
    // A missing document reads as an empty map, so an absent document and an absent field look
    // alike. Checks that a document is gone use admin.read directly.
    CloudMap read(const QString &path) { return admin.read(path).value_or(CloudMap()); }
    // Saves a plain picture in the test's temporary home and returns its path. The size is part of
    // the file name, so pictures of different sizes do not overwrite each other.
    QString picture(int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = TempHome::current()->path() + QStringLiteral("/pick-%1x%2.png").arg(width).arg(height);
        image.save(path, "PNG");
        return path;
    }
    // The answer carries the server's own spelling of the name, which may differ from the typed
    // one and is the one that gets stored.
    void nameIsAvailable(const char *serverName) {
        server.on("GET", "/avatars/check-availability/{name}").replyJson(200, {{"available", true}, {"message", "ok"}, {"name", serverName}});
    }
};

TEST(AvatarPicture, TheLongSideBecomes512) {
    struct Row { QSize in, out; };
    // The short side keeps the proportion and is rounded: 100 x 512 / 300 is 170.67 and gives 171,
    // while 600 x 512 / 900 is 341.33 and gives 341. The 100 x 300 row also shows that small
    // pictures are enlarged.
    const Row rows[] = {{{800, 800}, {512, 512}}, {{2000, 1000}, {512, 256}}, {{100, 300}, {171, 512}}, {{600, 900}, {341, 512}}};
    for (const Row &row : rows) {
        QImage image(row.in, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_EQ(AvatarsViewController::scaledForAvatar(image).size(), row.out) << row.in.width() << "x" << row.in.height();
    }
    // An id is 32 lower-case hex digits without dashes, laid out as a version 4 UUID: a 4 in the
    // 13th place and 8, 9, a or b in the 17th.
    const QString id = AvatarsViewController::newAvatarId();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$").match(id).hasMatch()) << id.toStdString();
    // Both forms trim and lower the name. They differ in the hyphen, which becomes a space here
    // and stays in the slug.
    EXPECT_EQ(AvatarsViewController::nameLowerOf(" Ab-Cd "), "ab cd");
    EXPECT_EQ(AvatarsViewController::slugOf(" Ab-Cd "), "ab-cd");
}

TEST_F(AvatarsTest, ListsOwnAvatarsMarksTheCurrentAndSwitchesWithATap) {
    own("a1", "First", 1000);
    own("a2", "Second", 2000);
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}}}});
    // Exists in the user's own list alone and has no name, so its row falls back to the id.
    admin.set("users/u1/avatars/a3", {{"createdAt", platform::Timestamp::fromMillis(3000)}, {"userId", "u1"}});
    signIn("u1");
    AvatarsViewController screen;
    // The flag is true before any load has run, so an empty model at that point does not mean that
    // the person has no avatars.
    EXPECT_TRUE(screen.loading()) << "loading from the start";
    runTask(screen._loadAvatars());
    EXPECT_FALSE(screen.loading());
    ASSERT_EQ(screen.avatarsModel()->count(), 3);
    EXPECT_EQ(screen.avatarsModel()->get(0).value("current").toBool(), true);
    EXPECT_EQ(screen.avatarsModel()->get(2).value("name").toString(), "a3") << "a nameless copy reads the id";

    // Takes the row and not the id: row 1 is a2.
    runTask(screen._selectAvatar(1));
    EXPECT_EQ(screen.currentAvatarId(), "a2");
    EXPECT_TRUE(screen.avatarsModel()->get(1).value("current").toBool());
    EXPECT_FALSE(screen.avatarsModel()->get(0).value("current").toBool());
    EXPECT_EQ(toast(), "Avatar selected successfully");
    // The mark and the message are checked as soon as the task ends. The stored pointer is read
    // after the cloud has caught up.
    settle();
    EXPECT_EQ(read("users/u1").value("currentAvatar").toMap().value("id").toString(), "a2");
}

TEST_F(AvatarsTest, AFailedSwitchPutsTheMarkBackAndReadsTheListAgain) {
    own("a1", "Mine", 1000);
    // The avatar is in u1's list but its userId names somebody else, and that makes the switch
    // fail to save.
    own("a2", "Not really mine", 2000, "someone-else");
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}}}});
    signIn("u1");
    AvatarsViewController screen;
    runTask(screen._loadAvatars());
    // Renamed after the first load, so the new name can reach the model only through a second
    // read. The change goes to the shared document alone, which shows that the list takes the name
    // from there when both copies exist.
    admin.merge("avatars/a1", {{"name", "Renamed elsewhere"}});
    runTask(screen._selectAvatar(1));
    settle();
    // The switch had moved on to a2, so a failure has to restore both the current id and the row's
    // mark.
    EXPECT_EQ(screen.currentAvatarId(), "a1");
    EXPECT_FALSE(screen.avatarsModel()->get(1).value("current").toBool());
    EXPECT_EQ(toast(), "Error selecting avatar: Exception: Could not save the selected avatar");
    EXPECT_FALSE(screen.loading());
    EXPECT_EQ(screen.avatarsModel()->get(0).value("name").toString(), "Renamed elsewhere") << "the list is read again";

    // Row 7 does not exist in a list of two. It is refused with a message before any row is read.
    runTask(screen._selectAvatar(7));
    EXPECT_EQ(toast(), "Invalid avatar selection");
}

TEST_F(AvatarsTest, CreatingStoresBothCopiesWithTheServersNameAndMakesItCurrent) {
    // The user document has an email but neither name nor picture. That is why the creator below
    // reads "Unknown User" with an empty picture: the email is not used in their place.
    admin.set("users/u1", {{"email", "u1@example.com"}});
    signIn("u1");
    nameIsAvailable("Nova Star");
    AvatarsViewController screen;
    runTask(screen._loadAvatars());
    screen.setChosenPicture(picture(2000, 1000));
    // Without an address in the last argument the chosen file supplies the picture. The typed
    // "nova" gives way to the server's "Nova Star" in the message and in both documents.
    ASSERT_TRUE(runTask(screen._createAvatarWithUrl("nova", "", std::nullopt)));
    settle();

    ASSERT_EQ(screen.records().size(), 1);
    const QString id = screen.records().front()->value("id").toString();
    EXPECT_EQ(screen.currentAvatarId(), id);
    EXPECT_EQ(toast(), "Avatar 'Nova Star' created successfully!");
    const CloudMap copy = read("users/u1/avatars/" + id);
    const CloudMap shared = read("avatars/" + id);
    // nameLower and slug hold the avatar's id and not a form of its name. The two times are equal
    // because a new avatar has not been updated yet.
    for (const CloudMap *doc : {&copy, &shared}) {
        EXPECT_EQ(doc->value("name").toString(), "Nova Star");
        EXPECT_EQ(doc->value("description").toString(), "");
        EXPECT_EQ(doc->value("userId").toString(), "u1");
        EXPECT_EQ(doc->value("nameLower").toString(), id);
        EXPECT_EQ(doc->value("slug").toString(), id);
        EXPECT_EQ(doc->value("createdAt"), doc->value("updatedAt"));
    }
    // The creator's details go into the shared document only; the copy in the user's own list does
    // without them.
    EXPECT_FALSE(copy.contains("creator"));
    EXPECT_EQ(shared.value("creator").toMap().value("name").toString(), "Unknown User");
    EXPECT_EQ(shared.value("creator").toMap().value("profileImage").toString(), "");
    EXPECT_EQ(read("users/u1").value("currentAvatar").toMap().value("id").toString(), id);

    // The stored picture is the 512-wide JPEG.
    const auto fetched = runTask(platform::net::get(QUrl(copy.value("imageUrl").toString())));
    ASSERT_EQ(fetched.status, 200);
    // Fetching the bytes back through the stored address proves the upload as well as the scaling:
    // 2000 x 1000 becomes 512 x 256.
    EXPECT_EQ(QImage::fromData(fetched.body).size(), QSize(512, 256));
}

// Each step removes the cause of the failure before it, so the next check in line is the one that
// speaks.
TEST_F(AvatarsTest, CreationFailuresSayWhyAndStoreNothing) {
    signIn("u1");
    AvatarsViewController screen;
    EXPECT_FALSE(runTask(screen._createAvatar("Nova", "")));
    EXPECT_EQ(toast(), "Please select an image for your avatar.");

    // A name the server turns down and a check that itself fails are told apart: the first reads
    // as an invalid name, the 500 below as one that could not be validated.
    server.on("GET", "/avatars/check-availability/{name}").replyJson(200, {{"available", false}});
    screen.setChosenPicture(picture(64, 64));
    EXPECT_FALSE(runTask(screen._createAvatar("Nova", "")));
    EXPECT_EQ(toast(), "Error creating avatar: Exception: Invalid display name.");

    server.on("GET", "/avatars/check-availability/{name}").reply(500, "{}");
    EXPECT_FALSE(runTask(screen._createAvatar("Nova", "")));
    EXPECT_EQ(toast(), "Error creating avatar: Exception: Unable to validate display name");

    nameIsAvailable("Nova");
    // The name ends in .png but the bytes are text, so it is the decoding that fails and not a
    // test of the extension.
    const QString broken = TempHome::current()->path() + "/broken.png";
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    screen.setChosenPicture(broken);
    EXPECT_FALSE(runTask(screen._createAvatar("Nova", "")));
    EXPECT_EQ(toast(), "Failed to decode image. Please select a valid image.");

    // Nothing is stubbed at this address, so the fake server answers 404 and the download's status
    // ends up in the message.
    EXPECT_FALSE(runTask(screen._createAvatarFromUrl("Nova", "", server.url("/gone.png").toString())));
    EXPECT_EQ(toast(), "Error creating avatar: Exception: Failed to download image: HTTP 404");
    // Covers every attempt up to here: none left a shared document behind.
    EXPECT_TRUE(admin.dump("avatars").empty());

    signOut();
    // The broken file is still the chosen picture, yet the message is about signing in, so the
    // sign-in is checked before the picture is read.
    EXPECT_FALSE(runTask(screen._createAvatar("Nova", "")));
    EXPECT_EQ(toast(), "Error creating avatar: Bad state: Sign in to create an avatar.");
}

TEST_F(AvatarsTest, ATakenIdIsRefusedInEitherPlace) {
    signIn("u1");
    // Only the shared collection holds this id; the user's own list does not. One existing
    // document is enough to refuse the creation.
    admin.set("avatars/taken", {{"name", "x"}});
    try {
        runTask(AvatarsViewController::_createAvatarDocuments("taken", "u1", CloudMap{{"name", "y"}}, CloudMap{{"name", "y"}}));
        // Reached only when nothing was thrown. Without this line a silent overwrite would skip
        // the catch block and its check.
        ADD_FAILURE() << "a taken id was written over";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Unable to allocate an avatar ID. Please retry.");
    }
    // Neither place was touched: the existing document keeps its content, and no copy was left in
    // the user's list.
    EXPECT_EQ(read("avatars/taken").value("name").toString(), "x");
    EXPECT_FALSE(admin.read("users/u1/avatars/taken"));
}

// --- The create dialog ---

TEST_F(AvatarsTest, TheNameIsCheckedOnce600msAfterTheLastKeystrokeAndStaleAnswersAreDropped) {
    signIn("u1");
    nameIsAvailable("Ali");
    AvatarsViewController screen;
    CreateAvatarDialogController dialog(&screen);
    // Each keystroke restarts the 600 ms wait. After the loop 1200 ms have passed in all but only
    // 400 since "Ali", so nothing has been asked yet; the 200 ms below complete the wait.
    for (const char *typed : {"A", "Al", "Ali"}) {
        dialog.onNameChanged(typed);
        advance(400ms);
    }
    EXPECT_TRUE(server.requestsTo("GET", "/avatars/check-availability/{name}").isEmpty());
    advance(200ms);
    // The request has to be out before the field is cleared. Otherwise the clearing would simply
    // end the wait, and there would be no stale answer to drop.
    ASSERT_TRUE(server.waitForRequest("GET", "/avatars/check-availability/{name}"));
    // The answer to "Ali" lands after the name was cleared: it changes nothing.
    dialog.onNameChanged("");
    // Nothing shows when the stale answer has been heard: give it real time to land.
    waitUntil([] { return false; }, 300ms);
    EXPECT_FALSE(dialog.nameAvailable());
    EXPECT_EQ(dialog.nameMessage(), "");
    EXPECT_FALSE(dialog.checking());
    // One request stands for three keystrokes, and clearing the field added none. Its path below
    // carries the final text and not "A" or "Al".
    EXPECT_EQ(server.requestsTo("GET", "/avatars/check-availability/{name}").size(), 1);
    EXPECT_EQ(server.requestsTo("GET", "/avatars/check-availability/{name}").front().path, "/avatars/check-availability/Ali");

    dialog.onNameChanged("Ali");
    advance(600ms);
    ASSERT_TRUE(waitUntil([&] { return !dialog.checking(); }));
    EXPECT_TRUE(dialog.nameAvailable());
    // A free name is not enough: creation also needs a picture.
    EXPECT_FALSE(dialog.canCreate()) << "no picture yet";
}

TEST_F(AvatarsTest, AGeneratedPictureArrivesThroughTheProcessDocument) {
    signIn("u1");
    server.on("POST", "/avatars/generate-image").replyJson(200, {{"success", true}, {"execution_id", "g1"}});
    AvatarsViewController screen;
    CreateAvatarDialogController dialog(&screen);
    dialog.onNameChanged("Nova");
    // The mapping is tied to the process by its execution_id field, not by its own document id. It
    // is put in place so that the clean-up below has both documents to remove.
    admin.set("task_id_mappings/m1", {{"execution_id", "g1"}});
    // The task ends once the server has accepted the request, not when the picture is ready, so
    // generating stays true afterwards.
    runTask(dialog.generateImage());
    EXPECT_TRUE(dialog.generating());
    EXPECT_EQ(toast(), "Generating image... This may take a moment");

    // An intermediate status changes nothing; the dialog goes on listening to the same document.
    admin.set("generation_processes/g1", {{"status", "processing"}});
    settle();
    EXPECT_TRUE(dialog.generating());
    admin.set("generation_processes/g1", {{"status", "completed"}, {"image_url", "https://pictures.example/nova.png"}});
    settle();
    EXPECT_FALSE(dialog.generating());
    EXPECT_EQ(dialog.generatedUrl(), "https://pictures.example/nova.png");
    EXPECT_EQ(toast(), "Avatar image generated!");
    // The clean-up waits on the fake clock, so it does not run until time is moved. settle then
    // lets the deletions reach the cloud.
    advance(500ms);
    settle();
    EXPECT_FALSE(admin.read("generation_processes/g1")) << "cleaned up half a second later";
    EXPECT_FALSE(admin.read("task_id_mappings/m1"));

    // A refusal naming credits closes the dialog; another refusal is shown.
    server.on("POST", "/avatars/generate-image").replyJson(200, {{"success", false}, {"error", "Server busy"}});
    runTask(dialog.generateImage());
    EXPECT_EQ(toast(), "Server busy");
    EXPECT_TRUE(dialog.isOpen());
    server.on("POST", "/avatars/generate-image").replyJson(200, {{"success", false}, {"error", "insufficient credits"}});
    // Both refusals come with status 200 and success false, so the wording of the error alone
    // decides whether the dialog stays open.
    runTask(dialog.generateImage());
    EXPECT_FALSE(dialog.isOpen());
}

TEST_F(AvatarsTest, AStalledGenerationTimesOutAndAClosedDialogHearsNothingMore) {
    signIn("u1");
    server.on("POST", "/avatars/generate-image").replyJson(200, {{"success", true}, {"execution_id", "g2"}});
    AvatarsViewController screen;
    CreateAvatarDialogController dialog(&screen);
    dialog.onNameChanged("Nova");
    runTask(dialog.generateImage());
    ASSERT_TRUE(dialog.generating());
    // Both ways of closing are tried because each has to respect a generation that is under way.
    dialog.cancel();
    dialog.closeIcon();
    EXPECT_TRUE(dialog.isOpen()) << "neither closes the dialog while generating";

    admin.set("generation_processes/g2", {{"status", "completed"}});
    settle();
    EXPECT_TRUE(dialog.generating()) << "completed without a picture keeps waiting";
    // Uses the controller's own constant, so the test follows if the limit is changed.
    advance(CreateAvatarDialogController::GenerationTimeout);
    EXPECT_FALSE(dialog.generating());
    EXPECT_EQ(toast(), "Image generation timed out. Please try again.");
    settle();
    // A generation that timed out is cleaned up too, although its process had reported completion
    // without a picture.
    EXPECT_FALSE(admin.read("generation_processes/g2"));

    // A failed generation, then "Cancel": its time-out and a late snapshot find the dialog closed.
    server.on("POST", "/avatars/generate-image").replyJson(200, {{"success", true}, {"execution_id", "g3"}});
    // A new generation can start after the time-out, so the earlier run left the dialog usable.
    runTask(dialog.generateImage());
    admin.set("generation_processes/g3", {{"status", "failed"}, {"error", "boom"}});
    settle();
    EXPECT_EQ(toast(), "boom");
    dialog.cancel();
    EXPECT_FALSE(dialog.isOpen());
    // Clears "boom", so that the empty text checked further down proves silence.
    nav.snackbar().dismiss();
    // A late success for the closed dialog. If the listener or the time-out were still active, a
    // picture or a message would show up here.
    admin.set("generation_processes/g3", {{"status", "completed"}, {"image_url", "https://late.example/p.png"}});
    advance(CreateAvatarDialogController::GenerationTimeout);
    EXPECT_EQ(toast(), "") << "a closed dialog shows nothing";
    EXPECT_FALSE(dialog.generatedUrl());
}

// --- The detail page ---

TEST_F(AvatarsTest, SavingRenamesWritesBothCopiesAndThePointerThenCloses) {
    own("a1", "Old", 1000);
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}, {"imageUrl", "https://old/p.png"}, {"description", "x"}}}});
    // A second spelling of the picture field, in the shared document only. Saving has to delete it
    // along with emptying imageUrl, or the removed picture would live on under the other key.
    admin.merge("avatars/a1", {{"image_url", "https://older/p.png"}});
    signIn("u1");
    server.on("POST", "/avatars/rename").replyJson(200, {{"avatar", {{"name", "Nova"}}}});
    // The record is shared with the page that opened this one, so whatever the controller writes
    // into it is seen there as well.
    auto record = std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"name", "Old"}, {"imageUrl", "https://old/p.png"}});
    int updated = 0;
    AvatarDetailController detail(record, [&] { ++updated; }, [] {});
    // Surrounding blanks are typed in both fields, and the checks below expect the trimmed text.
    detail.setDisplayName("  Nova ");
    detail.setDescription("  calm  ");
    detail.removePicture();
    runTask(detail._saveChanges());
    settle();

    EXPECT_EQ(server.requestsTo("POST", "/avatars/rename").size(), 1);
    EXPECT_EQ(record->value("name").toString(), "Nova") << "written back into the opener's record";
    EXPECT_EQ(record->value("description").toString(), "") << "the rest the opener reads again";
    for (const QString path : {"avatars/a1", "users/u1/avatars/a1"}) {
        const CloudMap doc = read(path);
        EXPECT_EQ(doc.value("description").toString(), "calm") << path.toStdString();
        EXPECT_EQ(doc.value("imageUrl").toString(), "");
        EXPECT_FALSE(doc.contains("image_url"));
        EXPECT_EQ(doc.value("creative_brief").toString(), "");
    }
    // The pointer in the user document carries its own picture and description. For the current
    // avatar it has to be updated with the two copies, or it would go on showing the old ones.
    const CloudMap pointer = read("users/u1").value("currentAvatar").toMap();
    EXPECT_EQ(pointer.value("imageUrl").toString(), "");
    EXPECT_EQ(pointer.value("description").toString(), "calm");
    EXPECT_EQ(updated, 1);
    EXPECT_EQ(toast(), "Avatar updated successfully!");

    // A name equal but for surrounding blanks sends no rename.
    AvatarDetailController again(record, [] {}, [] {});
    again.setDisplayName(" Nova ");
    runTask(again._saveChanges());
    // The record holds "Nova" since the first save and the typed name is compared after trimming,
    // so the count stays at one.
    EXPECT_EQ(server.requestsTo("POST", "/avatars/rename").size(), 1);
}

TEST_F(AvatarsTest, TheDetailPageDrawsFromItsStoredPictureAndSavesTheDrawingAsA512Jpeg) {
    own("a1", "Nova", 1000);
    signIn("u1");
    auto record = std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"name", "Nova"}, {"imageUrl", "https://old/p.png"}});
    AvatarDetailController detail(record, [] {}, [] {});
    detail.setDescription(" calm ");
    // Returns every generation request so far, so the indexes 0, 1 and 2 below belong to d1, d2
    // and d3.
    auto generations = [&] { return server.requestsTo("POST", "/avatars/generate-image"); };

    server.on("POST", "/avatars/generate-image").replyJson(200, {{"success", true}, {"execution_id", "d1"}});
    runTask(detail._generateImage(""));
    EXPECT_TRUE(detail.generating());
    ASSERT_EQ(generations().size(), 1);
    EXPECT_EQ(generations()[0].json()["avatar_name"], "Nova");
    EXPECT_EQ(generations()[0].json()["description"], "calm");
    EXPECT_EQ(generations()[0].json()["reference_image_url"], "https://old/p.png") << "the stored picture is the reference";
    // A failed process ends the wait and shows its own error text.
    admin.set("generation_processes/d1", {{"status", "failed"}, {"error", "boom"}});
    ASSERT_TRUE(waitUntil([&] { return !detail.generating(); }));
    EXPECT_EQ(toast(), "boom");

    server.on("POST", "/avatars/generate-image").replyJson(200, {{"success", true}, {"execution_id", "d2"}});
    runTask(detail._generateImage(""));
    // Nothing is stubbed for this address yet. The page merely shows it; the file is fetched when
    // the drawing is saved.
    const QString drawn = server.url("/drawn.png").toString();
    admin.set("generation_processes/d2", {{"status", "completed"}, {"image_url", drawn}});
    ASSERT_TRUE(waitUntil([&] { return !detail.generating(); }));
    EXPECT_EQ(detail.shownPicture(), drawn);
    EXPECT_TRUE(detail.hasPicture());

    // Drawing again sends the stored picture, never the unsaved drawing; it stalls and times out.
    server.on("POST", "/avatars/generate-image").replyJson(200, {{"success", true}, {"execution_id", "d3"}});
    runTask(detail._generateImage(""));
    ASSERT_EQ(generations().size(), 3);
    EXPECT_EQ(generations()[2].json()["reference_image_url"], "https://old/p.png");
    advance(AvatarDetailController::GenerationTimeout);
    EXPECT_FALSE(detail.generating());
    EXPECT_EQ(toast(), "Image generation timed out. Please try again.");
    // A time-out drops the new attempt and leaves the unsaved drawing in place, so it can still be
    // saved below.
    EXPECT_EQ(detail.shownPicture(), drawn) << "the earlier drawing stays";

    // 1024 x 768 has a ratio of 4 to 3, so scaling the long side to 512 must give a height of 384.
    QImage image(1024, 768, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    server.on("GET", "/drawn.png").reply(FakeReply::text(200, png, "image/png"));
    // Saving downloads the drawing, scales it and stores it under an address of the avatar's own,
    // which both copies then share.
    runTask(detail._saveChanges());
    EXPECT_EQ(server.requestsTo("GET", "/drawn.png").size(), 1);
    const QString stored = read("avatars/a1").value("imageUrl").toString();
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_NE(stored, drawn) << "the drawing is stored as the avatar's own picture";
    EXPECT_EQ(read("users/u1/avatars/a1").value("imageUrl").toString(), stored);

    const QImage scaled = QImage::fromData(AvatarDetailController::scaledJpeg(png), "JPEG");
    EXPECT_EQ(scaled.size(), QSize(512, 384));
    // Bytes that cannot be decoded give an empty result and no exception, so a caller has to test
    // for emptiness.
    EXPECT_TRUE(AvatarDetailController::scaledJpeg("not a picture").isEmpty());
}

TEST_F(AvatarsTest, ADrawingCompletedWithoutAPictureIsClearedAwayAtOnceAndTheTimeOutEndsTheWait) {
    own("a1", "Nova", 1000);
    signIn("u1");
    AvatarDetailController detail(std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"name", "Nova"}, {"imageUrl", ""}}), [] {}, [] {});
    // Waiting for both documents to go shows that the mapping is removed together with the process
    // it names.
    admin.set("task_id_mappings/m1", {{"execution_id", "d9"}});
    server.on("POST", "/avatars/generate-image").replyJson(200, {{"success", true}, {"execution_id", "d9"}});
    runTask(detail._generateImage(""));
    admin.set("generation_processes/d9", {{"status", "completed"}});
    ASSERT_TRUE(waitUntil([&] { return !admin.read("generation_processes/d9") && !admin.read("task_id_mappings/m1"); }))
        << "the finished process and its mapping go without waiting for the time-out";
    // Clean-up in the cloud and the end of waiting on the page are separate: the documents are
    // gone while generating is still true.
    EXPECT_TRUE(detail.generating()) << "no picture came, so the spinner stays";
    EXPECT_TRUE(detail.shownPicture().isEmpty());
    advance(AvatarDetailController::GenerationTimeout);
    EXPECT_FALSE(detail.generating());
    EXPECT_EQ(toast(), "Image generation timed out. Please try again.");
}

TEST_F(AvatarsTest, TheLookSheetAsksFirstAndItsCollapsedTextIsTheWantedStyle) {
    own("a1", "Nova", 1000);
    signIn("u1");
    AvatarDetailController detail(std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"name", "Nova"}, {"imageUrl", "https://old/p.png"}}),
                                  [] {}, [] {});
    auto generations = [&] { return server.requestsTo("POST", "/avatars/generate-image"); };
    // The answer the fake sheet will give: no value for a closed sheet, text for a wanted style,
    // empty text for the usual look.
    std::optional<QString> look;
    std::vector<bool> asked;
    // Stands in for the sheet and notes, per opening, whether the page said it had a picture. It
    // refers to look itself, so assigning look changes what the next opening returns.
    detail.setLookAskerForTesting([&](bool hasPicture) -> QCoro::Task<std::optional<QString>> {
        asked.push_back(hasPicture);
        co_return look;
    });
    runTask(detail._askLookThenGenerate());
    EXPECT_EQ(asked, std::vector<bool>{true});
    EXPECT_TRUE(generations().empty()) << "a closed sheet draws nothing";

    server.on("POST", "/avatars/generate-image").replyJson(200, {{"success", true}, {"execution_id", "l1"}});
    // Trims the ends and turns each run of blanks and line breaks into one space, so the two typed
    // lines become "Ghibli, style".
    look = AvatarLookSheet::answerOf(QStringLiteral("  Ghibli,\n   style  "));
    runTask(detail._askLookThenGenerate());
    ASSERT_EQ(generations().size(), 1);
    EXPECT_EQ(generations()[0].json()["requested_style"], "Ghibli, style");
    // Ends the first drawing, so the next request starts from an idle page.
    admin.set("generation_processes/l1", {{"status", "failed"}, {"error", "no"}});
    ASSERT_TRUE(waitUntil([&] { return !detail.generating(); }));

    look = AvatarLookSheet::answerOf(QStringLiteral("   "));
    EXPECT_EQ(look, QString("")) << "an empty field is an answer: the usual look";
    server.on("POST", "/avatars/generate-image").replyJson(200, {{"success", true}, {"execution_id", "l2"}});
    runTask(detail._askLookThenGenerate());
    ASSERT_EQ(generations().size(), 2);
    // The usual look is expressed by leaving the field out, not by sending empty text.
    EXPECT_FALSE(generations()[1].json().contains("requested_style"));

    // A name of blanks counts as none. The check comes before the sheet, so asked stays at the
    // three openings made above.
    detail.setDisplayName("  ");
    nav.snackbar().dismiss();
    runTask(detail._askLookThenGenerate());
    EXPECT_EQ(toast(), "Avatar name is required");
    EXPECT_EQ(asked.size(), 3u) << "no name: no sheet";
}

TEST_F(AvatarsTest, AFailedDownloadOfTheDrawingFailsTheSave) {
    own("a1", "Nova", 1000);
    signIn("u1");
    auto record = std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"name", "Nova"}});
    AvatarDetailController detail(record, [] {}, [] {});
    // The generation itself succeeds. Only the picture's address is bad, and that comes to light
    // when the save downloads it.
    server.on("POST", "/avatars/generate-image").replyJson(200, {{"success", true}, {"execution_id", "d4"}});
    runTask(detail._generateImage(""));
    admin.set("generation_processes/d4", {{"status", "completed"}, {"image_url", server.url("/gone.png").toString()}});
    ASSERT_TRUE(waitUntil([&] { return !detail.generating(); }));
    server.on("GET", "/gone.png").reply(404, "{}");
    runTask(detail._saveChanges());
    EXPECT_EQ(toast(), "Error saving: Exception: Failed to download image: HTTP 404");
    // The download comes before the documents are written, so its failure leaves the stored
    // picture as it was.
    EXPECT_EQ(read("avatars/a1").value("imageUrl").toString(), "");
}

TEST_F(AvatarsTest, ANewCoverIsPreparedAndStoredWithoutFramingAndARemovalClearsIt) {
    own("a1", "Nova", 1000);
    // The framing belongs to the old cover. It is there so that the save has something to clear
    // when the picture changes.
    admin.merge("avatars/a1", {{"coverImageUrl", "https://old/cover.jpg"}, {"coverPosition", CloudMap{{"x", 10}, {"y", 10}}}});
    signIn("u1");
    auto record = std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"name", "Nova"}, {"coverImageUrl", "https://old/cover.jpg"}});
    AvatarDetailController detail(record, [] {}, [] {});
    EXPECT_TRUE(detail.hasCover());
    const QString wide = picture(4000, 1000);
    // Choosing a file only remembers it. Reading, scaling and storing happen in the save, which is
    // why the unreadable file at the end of this test is reported as an error in saving.
    detail.setCoverPickerForTesting([wide]() -> QCoro::Task<std::optional<QString>> { co_return wide; });
    runTask(detail._pickCoverImage());
    runTask(detail._saveChanges());
    settle();
    const CloudMap saved = read("avatars/a1");
    const QString url = saved.value("coverImageUrl").toString();
    EXPECT_TRUE(url.contains("cover_")) << url.toStdString();
    // The old position was set for another picture, so a new cover starts without one.
    EXPECT_TRUE(saved.value("coverPosition").isNull());
    const auto fetched = runTask(platform::net::get(QUrl(url)));
    // Covers have a limit of their own: the 4000-wide picture comes back 1920 wide, not 512 like
    // an avatar's.
    EXPECT_EQ(QImage::fromData(fetched.body).width(), 1920);

    AvatarDetailController again(std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"name", "Nova"}, {"coverImageUrl", url}}), [] {}, [] {});
    // A removal is stored as empty text in both copies, and the other spelling of the key must not
    // remain beside it.
    again.removeCover();
    runTask(again._saveChanges());
    settle();
    for (const QString path : {"avatars/a1", "users/u1/avatars/a1"}) {
        EXPECT_EQ(read(path).value("coverImageUrl").toString(), "") << path.toStdString();
        EXPECT_FALSE(read(path).contains("cover_image_url"));
    }

    const QString broken = TempHome::current()->path() + "/broken-cover.jpg";
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no picture");
    file.close();
    AvatarDetailController third(std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"name", "Nova"}}), [] {}, [] {});
    third.setCoverPickerForTesting([broken]() -> QCoro::Task<std::optional<QString>> { co_return broken; });
    runTask(third._pickCoverImage());
    runTask(third._saveChanges());
    EXPECT_EQ(toast(), "Error saving: Exception: The cover picture could not be read. Choose it again.");
}

TEST_F(AvatarsTest, TheSavedCoverShowsAtItsStoredFramingAndAPickedOneCentredAtTheTop) {
    signIn("u1");
    AvatarDetailController detail(std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"name", "Nova"}}), [] {}, [] {});
    // The page starts reading its stored copies when it is built. Letting that finish first keeps
    // it from interfering with the lists applied by hand below.
    settle();
    // Positions are percentages of the overhang. The picture is 100 wider than its box, so x 0
    // puts the left edge at 0, x 100 at -100 and the middle at -50. It is exactly as high as the
    // box, so y moves nothing.
    const CloudMap owned{{"coverImageUrl", "https://pics/owned.jpg"}, {"coverPosition", CloudMap{{"x", 100}, {"y", 0}}}};
    const CloudMap global{{"coverImageUrl", "https://pics/cover.jpg"}, {"coverPosition", CloudMap{{"x", 0}, {"y", "100"}}}};
    detail._applySavedLists(&owned, &global, detail.listEditCount());
    // A 200 x 100 picture in a 100 x 100 box: the global copy's framing, at the left edge.
    EXPECT_EQ(detail.coverFrame(200, 100, 100, 100), QRectF(0, 0, 200, 100));
    // This shared copy has a position but no cover. Its x of 0 must not be applied to the picture
    // that comes from the owner's copy.
    const CloudMap noCoverHere{{"coverPosition", CloudMap{{"x", 0}, {"y", 0}}}};
    detail._applySavedLists(&owned, &noCoverHere, detail.listEditCount());
    EXPECT_EQ(detail.coverFrame(200, 100, 100, 100), QRectF(-100, 0, 200, 100)) << "the framing of the copy whose cover shows";

    detail.setCoverPickerForTesting([]() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("/pictures/new.png"); });
    // A cover just picked has no stored position, so the framing of the earlier cover no longer
    // counts.
    runTask(detail._pickCoverImage());
    EXPECT_EQ(detail.coverFrame(200, 100, 100, 100), QRectF(-50, 0, 200, 100));
}

TEST_F(AvatarsTest, OpeningRereadsBothCopiesButKeepsAListAPanelChangedMeanwhile) {
    using platform::cloud::CloudArray;
    // The two copies differ in the list of profiles, and each has fields the other lacks, so the
    // checks can tell which one a value came from.
    admin.set("users/u1/avatars/a1", {{"name", "Nova"}, {"inspirationProfiles", CloudArray{"https://x.com/owned"}},
                                      {"contextImages", CloudArray{"https://pics/owned.png"}},
                                      {"socialHandles", CloudMap{{"instagram", "nova_owned"}}}});
    admin.set("avatars/a1", {{"name", "Nova"}, {"inspirationProfiles", CloudArray{"https://x.com/global"}},
                             {"profileSettings", CloudMap{{"privateProfile", true}}}, {"coverImageUrl", "https://pics/cover.jpg"}});
    signIn("u1");
    // The record's list has a padded address and a number. Normalising trims the first and drops
    // the second.
    const CloudMap opened{{"id", "a1"}, {"name", "Nova"}, {"inspirationProfiles", CloudArray{" https://x.com/record ", 4}}};
    {
        AvatarDetailController detail(std::make_shared<CloudMap>(opened), [] {}, [] {});
        settle();
        EXPECT_EQ(detail.inspirationProfiles(), QStringList{"https://x.com/owned"}) << "the owner's copy wins over the record";
        ASSERT_EQ(detail.contextImages().size(), 1u);
        EXPECT_EQ(detail.contextImages()[0].value("url").toString(), "https://pics/owned.png");
        EXPECT_EQ(detail.socialHandles().value("instagram").toString(), "nova_owned");
        EXPECT_TRUE(detail.privateProfile()) << "the global document's flag";
        EXPECT_EQ(detail.shownCover(), "https://pics/cover.jpg");
    }
    // Without a person signed in the stored copies are not used, which leaves the record as the
    // only source.
    signOut();
    int updated = 0;
    AvatarDetailController detail(std::make_shared<CloudMap>(opened), [&] { ++updated; }, [] {});
    settle();
    EXPECT_EQ(detail.inspirationProfiles(), QStringList{"https://x.com/record"}) << "nobody signed in: the record, normalised";
    // Reads that started before a panel wrote leave the lists alone but refresh the rest.
    const int before = detail.listEditCount();
    // A panel's change tells the opener and raises the edit count, so the count noted before is
    // now out of date.
    detail.listChanged();
    EXPECT_EQ(updated, 1);
    const CloudMap owned{{"inspirationProfiles", CloudArray{"https://x.com/late"}}};
    const CloudMap global{{"profileSettings", CloudMap{{"privateProfile", true}}}};
    // Carries the outdated count, as a slow read would. The lists keep the panel's state, while
    // the private flag, which no panel list holds, is still taken over.
    detail._applySavedLists(&owned, &global, before);
    EXPECT_EQ(detail.inspirationProfiles(), QStringList{"https://x.com/record"});
    EXPECT_TRUE(detail.privateProfile());
    // The same documents with the present count: now the list is replaced too.
    detail._applySavedLists(&owned, &global, detail.listEditCount());
    EXPECT_EQ(detail.inspirationProfiles(), QStringList{"https://x.com/late"});
}

TEST_F(AvatarsTest, ThePrivateSwitchIsOfferedWhenOnAndWritesBothCopiesAndTheRecord) {
    own("a1", "Nova", 1000);
    // The switch is offered on the strength of this stored flag, which the page reads when it
    // opens, so it is set before the page is built.
    admin.set("site_config/app_features", {{"private_profile", true}});
    signIn("u1");
    // The neighbouring key shows that the write merges into profileSettings; replacing the whole
    // map would lose it.
    auto record = std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"name", "Nova"}, {"profileSettings", CloudMap{{"other", 1}}}});
    int updated = 0;
    AvatarDetailController detail(record, [&] { ++updated; }, [] {});
    settle();
    EXPECT_TRUE(detail.privateProfileSupported());
    EXPECT_FALSE(detail.privateProfile());
    runTask(detail._setPrivateProfile(true));
    settle();
    for (const QString path : {"avatars/a1", "users/u1/avatars/a1"})
        EXPECT_EQ(read(path).value("profileSettings").toMap().value("privateProfile"), platform::cloud::CloudValue(true)) << path.toStdString();
    EXPECT_EQ(record->value("profileSettings").toMap().value("privateProfile"), platform::cloud::CloudValue(true));
    EXPECT_EQ(record->value("profileSettings").toMap().value("other").toInt(), 1);
    EXPECT_EQ(updated, 1);

    // The shared document gone: the switch goes back with the reason.
    admin.remove("avatars/a1");
    // The shared document was removed, so the write cannot succeed and the flag has to return to
    // true, the last saved state.
    runTask(detail._setPrivateProfile(false));
    EXPECT_TRUE(detail.privateProfile());
    EXPECT_TRUE(toast().startsWith("Could not save: ")) << toast().toStdString();
    // The busy flag has to fall after a failure as well, or the page would look as if it were
    // still saving.
    EXPECT_FALSE(detail.privacySaving());
}

TEST_F(AvatarsTest, ARefusedRenameOrDeletionKeepsThePageOpenWithTheReason) {
    own("a1", "Old", 1000);
    signIn("u1");
    auto record = std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"name", "Old"}});
    int deleted = 0;
    AvatarDetailController detail(record, [] {}, [&] { ++deleted; });
    detail.setDeleteConfirmationForTesting([]() -> QCoro::Task<bool> { co_return true; });

    // The server's own reason is shown when it sends one.
    server.on("POST", "/avatars/rename").replyJson(400, {{"detail", "That name is taken."}});
    detail.setDisplayName("Taken");
    runTask(detail._saveChanges());
    EXPECT_EQ(toast(), "Error saving: Exception: That name is taken.");
    EXPECT_FALSE(detail.saving());
    // A refused rename ends the save before the documents are changed.
    EXPECT_EQ(read("avatars/a1").value("name").toString(), "Old");

    // This refusal has no detail field, so a general text takes its place. The opener is not told
    // of a deletion that did not happen.
    server.on("POST", "/avatars/delete").replyJson(400, {{"nothing", true}});
    runTask(detail._deleteAvatar());
    EXPECT_EQ(toast(), "Error deleting: Exception: Failed to delete avatar");
    EXPECT_EQ(deleted, 0);
    server.on("POST", "/avatars/delete").replyJson(200, {{"success", true}});
    // The second attempt runs on the same page and succeeds, so the failure left it in a working
    // state.
    runTask(detail._deleteAvatar());
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(toast(), "Avatar deleted");
}

// Back stays enabled while the page works: a page closed meanwhile takes its controller with it,
// and what was under way still runs to its end and tells the opener.
TEST_F(AvatarsTest, AClosedDetailPageStillFinishesItsSaveDeletionAndDrawingCleanUp) {
    own("a1", "Old", 1000);
    own("a2", "Gone", 2000);
    signIn("u1");
    server.on("POST", "/avatars/rename").replyJson(200, {{"avatar", {{"name", "Nova"}}}});
    server.on("POST", "/avatars/delete").replyJson(200, {{"success", true}});
    server.on("POST", "/avatars/generate-image").replyJson(200, {{"success", true}, {"execution_id", "c1"}});

    auto record = std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"name", "Old"}});
    int updated = 0;
    // Created with new so that the page can be deleted while its coroutine is suspended. The task
    // is a separate object and lives on.
    auto *saving = new AvatarDetailController(record, [&] { ++updated; }, [] {});
    saving->setDisplayName("Nova");
    saving->setDescription(" calm ");
    auto save = saving->_saveChanges();  // waits on the rename
    // From here on the coroutine must not touch the controller's members. What it still needs,
    // such as the record, the typed texts and the opener's callback, has to be held by the task
    // itself.
    delete saving;
    runTask(std::move(save));
    EXPECT_EQ(record->value("name").toString(), "Nova");
    EXPECT_EQ(read("avatars/a1").value("description").toString(), "calm");
    EXPECT_EQ(read("users/u1/avatars/a1").value("description").toString(), "calm");
    // The opener is told although the page is gone; without that it would go on showing the old
    // data.
    EXPECT_EQ(updated, 1);

    int deleted = 0;
    auto *deleting = new AvatarDetailController(std::make_shared<CloudMap>(CloudMap{{"id", "a2"}, {"name", "Gone"}}), [] {}, [&] { ++deleted; });
    deleting->setDeleteConfirmationForTesting([]() -> QCoro::Task<bool> { co_return true; });
    // The confirmation has been answered by this point, so closing the page does not take back the
    // deletion.
    auto removal = deleting->_deleteAvatar();  // waits on the server
    delete deleting;
    runTask(std::move(removal));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(server.requestsTo("POST", "/avatars/delete").size(), 1);
    EXPECT_EQ(server.requestsTo("POST", "/avatars/delete")[0].json()["avatar_id"], "a2");

    // A drawing still running when the page goes is cleaned up.
    admin.set("generation_processes/c1", {{"status", "processing"}});
    auto *drawing = new AvatarDetailController(std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"name", "Nova"}}), [] {}, [] {});
    // The request has been answered, but the page is still waiting for the process document.
    // Deleting the page therefore has to trigger the clean-up itself, half a second later on the
    // clock.
    runTask(drawing->_generateImage(""));
    ASSERT_TRUE(drawing->generating());
    delete drawing;
    advance(500ms);
    settle();
    EXPECT_FALSE(admin.read("generation_processes/c1"));
}

// A player that opens anything at once, for the voice panel's files.
class QuietPlayer : public VideoBackend {
public:
    // The signal is emitted from inside the call, so whoever wants to hear it has to connect
    // before calling initialize.
    void initialize() override { emit initialized(); }
    void play() override {}
    void pause() override {}
    void setLooping(bool) override {}
    void setVideoSink(QVideoSink *) override {}
    void seekTo(qint64) override {}
    bool isPlaying() const override { return false; }
    qint64 positionMs() const override { return 0; }
    // Reports 95 seconds for whatever file it is given, so the clip needs no real sound in it.
    qint64 durationMs() const override { return 95'000; }
    double aspectRatio() const override { return 1; }
};

// The player factory is static and outlives a single test, so it is installed on construction and
// reset on destruction.
struct VoiceOnSave : AvatarsTest {
    VoiceOnSave() {
        VideoBackend::setFactoryForTesting([](bool, const QString &) { return std::make_unique<QuietPlayer>(); });
    }
    ~VoiceOnSave() override { VideoBackend::setFactoryForTesting({}); }
    QString clip() {
        const QString path = TempHome::current()->path() + QStringLiteral("/take.mp3");
        QFile f(path);
        // A fatal ASSERT works only in functions returning void, and this one returns the path, so
        // the check is an EXPECT.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2000, 'a'));
        return path;
    }
    // Picks a file through the panel's real path with a fake chooser. The sample is only held by
    // the panel afterwards; storing it is left to the page's save.
    void takeClip(AvatarDetailController &detail) {
        const QString path = clip();
        detail.voicePanel()->setPickerForTesting([path]() -> QCoro::Task<std::optional<QString>> { co_return path; });
        runTask(detail.voicePanel()->_pickAudioFile());
    }
};

TEST_F(VoiceOnSave, ANewSampleIsStoredInBothCopiesAndARemovedOneIsClearedWithItsFile) {
    own("a1", "Nova", 1000);
    signIn("u1");
    auto detail = std::make_unique<AvatarDetailController>(std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"name", "Nova"}}), [] {}, [] {});
    takeClip(*detail);
    runTask(detail->_saveChanges());
    settle();
    const QString url = read("avatars/a1").value("voice_sample").toString();
    ASSERT_FALSE(url.isEmpty());
    EXPECT_EQ(read("users/u1/avatars/a1").value("voice_sample").toString(), url);
    // Turned into a storage reference now, so that the file can still be asked for after the
    // documents have lost its address.
    const auto stored = platform::cloud::CloudProject::instance()->storage().refFromURL(url);
    EXPECT_TRUE(stored.fullPath().startsWith("voice_samples/u1/")) << stored.fullPath().toStdString();
    EXPECT_EQ(toast(), "Avatar updated successfully!");

    // Opened again with that sample, which the person removes: the save clears it and its file.
    auto again = std::make_unique<AvatarDetailController>(
        std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"name", "Nova"}, {"voice_sample", url}}), [] {}, [] {});
    // Marks the sample for removal; the documents and the stored file change when the page is
    // saved.
    again->voicePanel()->removeVoiceSample();
    runTask(again->_saveChanges());
    settle();
    for (const QString path : {"avatars/a1", "users/u1/avatars/a1"})
        EXPECT_FALSE(read(path).contains("voice_sample")) << path.toStdString();
    // Asking for the metadata of a deleted file throws, so this checks the storage itself and not
    // just the documents.
    EXPECT_THROW(runTask(stored.getMetadata()), std::exception) << "the removed sample is not left in storage";

    // Saving without touching the panel writes no sample at all.
    admin.merge("avatars/a1", {{"voice_sample", "https://elsewhere/v.mp3"}});
    auto third = std::make_unique<AvatarDetailController>(
        std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"name", "Nova"}, {"voice_sample", "https://elsewhere/v.mp3"}}), [] {}, [] {});
    // Nothing was taken or removed, so the save must leave the field alone, even though the
    // address points outside this storage.
    runTask(third->_saveChanges());
    EXPECT_EQ(read("avatars/a1").value("voice_sample").toString(), "https://elsewhere/v.mp3");
}

TEST_F(VoiceOnSave, AFullQuotaForTheSampleEndsTheSaveQuietly) {
    own("a1", "Nova", 1000);
    signIn("u1");
    // A 402 to the reservation means that there is no room for the sample.
    server.on("POST", "/api/v2/storage/reserve").replyJson(402, {{"detail", "full"}});
    AvatarDetailController detail(std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"name", "Nova"}}), [] {}, [] {});
    takeClip(detail);
    // Removes any message left from picking the file, so the empty text below concerns the save
    // alone.
    nav.snackbar().dismiss();
    detail.setDescription("changed");
    runTask(detail._saveChanges());
    EXPECT_EQ(toast(), "");
    EXPECT_FALSE(detail.saving());
    // The sample is dealt with before the documents are written. A full quota therefore also holds
    // back the changed description, and no half-saved state results.
    EXPECT_FALSE(read("avatars/a1").contains("description")) << "nothing was written";
}

TEST_F(AvatarsTest, AutomationSwitchesThroughTheServerAndSaysWhatHappened) {
    own("a1", "Nova", 1000);
    signIn("u1");
    int updated = 0;
    AvatarDetailController detail(std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"name", "Nova"}}), [&] { ++updated; }, [] {});
    QStringList asked;
    bool answer = false;
    // The question is noted and answered with the present value of answer, which starts as false
    // and so means Cancel.
    detail.setDisableAutomationConfirmationForTesting([&](QString name) -> QCoro::Task<bool> {
        asked << name;
        co_return answer;
    });
    const char *route = "/api/v1/automation/avatars/enable-automation";
    server.on("POST", route).replyJson(200, {{"ok", true}});
    runTask(detail._toggleAvatarAutomation(true));
    ASSERT_EQ(server.requestsTo("POST", route).size(), 1);
    EXPECT_EQ(server.requestsTo("POST", route)[0].json(),
              (Json{{"user_id", "u1"}, {"avatar_id", "a1"}, {"avatar_name", "Nova"}, {"enable", true}}));
    EXPECT_TRUE(asked.isEmpty()) << "turning on asks nothing";
    EXPECT_TRUE(detail.automationEnabled());
    EXPECT_EQ(toast(), "Automation enabled. Choose what to auto-generate below.");
    EXPECT_EQ(updated, 1);

    runTask(detail._toggleAvatarAutomation(false));
    EXPECT_EQ(asked, QStringList{"Nova"});
    EXPECT_EQ(server.requestsTo("POST", route).size(), 1) << "Cancel sends nothing";

    answer = true;
    // 201 is refused even though it is a success code. A readable detail is shown as it stands; a
    // body that is not JSON and an empty detail both lead to the general text.
    struct Refusal {
        int status;
        QByteArray body;
        const char *message;
    } refusals[] = {{201, R"({"detail":"Not yet."})", "Not yet."},
                    {500, "<html>oops</html>", "Could not update automation. Please try again."},
                    {400, R"({"detail":""})", "Could not update automation. Please try again."}};
    for (const Refusal &r : refusals) {
        server.on("POST", route).reply(r.status, r.body);
        runTask(detail._toggleAvatarAutomation(false));
        EXPECT_EQ(toast(), r.message) << r.status;
        EXPECT_TRUE(detail.automationEnabled()) << "only 200 changes it";
        EXPECT_FALSE(detail.automationToggling());
    }
    // The status alone decides: a 200 whose body holds nothing still switches automation off.
    server.on("POST", route).replyJson(200, {});
    runTask(detail._toggleAvatarAutomation(false));
    EXPECT_FALSE(detail.automationEnabled());
    EXPECT_EQ(toast(), "Automation disabled.");
    // One notice for switching on and one for switching off. The cancelled question and the three
    // refusals added none.
    EXPECT_EQ(updated, 2);

    // Without a name the question says "this avatar" and the server gets empty text.
    AvatarDetailController unnamed(std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"isAutomationEnabled", true}}), [] {}, [] {});
    unnamed.setDisableAutomationConfirmationForTesting([&](QString name) -> QCoro::Task<bool> {
        asked << name;
        co_return true;
    });
    EXPECT_TRUE(unnamed.automationEnabled());
    runTask(unnamed._toggleAvatarAutomation(false));
    EXPECT_EQ(asked.last(), "this avatar");
    // The default "?" would appear if the key were missing, so this tells empty text apart from no
    // field at all.
    EXPECT_EQ(server.requestsTo("POST", route).last().json().value("avatar_name", "?"), "");
}

TEST_F(AvatarsTest, AnAutomationSwitchThatEndsAfterThePageClosedStillRefreshesTheOpener) {
    signIn("u1");
    int updated = 0;
    auto *detail = new AvatarDetailController(std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"name", "Nova"}}), [&] { ++updated; }, [] {});
    // A QPointer turns null when its object is destroyed, which confirms below that the deletion
    // really took place during the call.
    QPointer<AvatarDetailController> guard(detail);
    // The person leaves the page while the server is still answering.
    server.on("POST", "/api/v1/automation/avatars/enable-automation").handle([&](const RecordedRequest &) {
        // Runs while the request is being answered, so the coroutine resumes after its controller
        // is gone and must use only what it kept for itself.
        delete detail;
        return FakeReply::jsonValue(200, {{"success", true}});
    });
    runTask(detail->_toggleAvatarAutomation(true));
    EXPECT_FALSE(guard);
    EXPECT_EQ(updated, 1);
    EXPECT_EQ(toast(), "") << "nothing is said on a page that is gone";
}

TEST_F(AvatarsTest, TheAdsRowOpensTheWebsitesPageForTheAvatar) {
    signIn("u1");
    // Left unencoded, the ampersand would start a second parameter and the id would end at a1+x.
    AvatarDetailController detail(std::make_shared<CloudMap>(CloudMap{{"id", "a1+x&y"}, {"name", "Nova"}}), [] {}, [] {});
    QList<QUrl> opened;
    // Decides what the fake browser reports. It is captured by reference, so setting it to false
    // later makes the second attempt fail.
    bool opens = true;
    detail.setBrowserOpenerForTesting([&](const QUrl &url) {
        opened << url;
        return opens;
    });
    // Expectations are built from the configured origin, so they hold whatever website the
    // environment names.
    const QString origin = EnvConfig::websiteOrigin();
    const QString host = QUrl(origin).host();
    EXPECT_EQ(AvatarDetailController::adsLine(), "Connect and manage ad accounts on " + host);
    detail.openAdsPage();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(QUrl::RemoveQuery), origin + "/ads");
    EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue("avatar", QUrl::FullyDecoded), "a1+x&y") << "the id is one query value";
    EXPECT_EQ(toast(), "");
    opens = false;
    detail.openAdsPage();
    // When no browser opens, the message gives the address in words so the person can still get
    // there. The successful attempt before it stayed silent.
    EXPECT_EQ(toast(), "Couldn't open your browser. Go to " + host + "/ads.");
}

} // namespace
