/*
 * Drives the context images panel and its sheet against a signed-in cloud: adding, editing and
 * deleting entries, the failure messages, and how the sheet draws a picture. The fixture replaces
 * the dialogs with coroutines that answer from its own fields, so a test sets a field, runs the
 * panel's task and then compares the shown list, the toast, both stored avatar documents and the
 * uploaded object. Two later tests render the sheet itself in a QML harness, because picture
 * loading and rounded corners can't be seen from the state object.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include "features/avatar_setup/context_images_widget_state.h"
#include "gallery.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/registry/navigator.h"
#include "qml_harness.h"
#include "signed_in_cloud.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using ImagesPanel = ContextImagesWidgetState;

namespace {

// The name is the number, an underscore, the typed text with unsuitable characters replaced one
// for one, and .jpg. In "../../etc/x" the six characters before "etc" become six underscores, so
// seven follow the 5. With no slash, backslash or dot left from the typed text, the result stays a
// single path segment.
TEST(ContextImageRules, TheTypedNameCannotChooseAFolder) {
    EXPECT_EQ(ImagesPanel::fileNameFor("AI Agent Vivaz", 17), "17_AI_Agent_Vivaz.jpg");
    EXPECT_EQ(ImagesPanel::fileNameFor("../../etc/x", 5), "5_______etc_x.jpg");
    EXPECT_EQ(ImagesPanel::fileNameFor("a/b\\c.d-e_f", 1), "1_a_b_c_d-e_f.jpg");
}

// Holds a panel for avatar "av" of user u1 whose dialogs are answered by added, edited and
// confirm. The answers are read when a dialog would open, so one test can change them between two
// calls on the same panel. An empty added or edited stands for a sheet that was dismissed.
class ContextImagesTest : public SignedInCloudTest {
protected:
    platform::Registry registry;
    platform::Navigator nav{registry};
    ImagesPanel panel;
    std::optional<QVariantMap> added, edited;
    bool confirm = true;
    int changes = 0;

    ContextImagesTest() {
        // The global navigator points at a member of this fixture, so the destructor has to clear
        // it before nav is destroyed; otherwise the next user of the instance would follow a
        // dangling pointer.
        platform::Navigator::setInstance(&nav);
        panel.setAddSheetForTesting([this]() -> QCoro::Task<std::optional<QVariantMap>> { co_return added; });
        panel.setEditSheetForTesting([this](ContextImage) -> QCoro::Task<std::optional<QVariantMap>> { co_return edited; });
        panel.setDeleteConfirmationForTesting([this](QString) -> QCoro::Task<bool> { co_return confirm; });
        QObject::connect(&panel, &ImagesPanel::changed, [this] { ++changes; });
    }
    ~ContextImagesTest() override { platform::Navigator::setInstance(nullptr); }

    void SetUp() override {
        // Both copies of the avatar exist before the panel gets its id. Without them a write ends
        // in "This avatar no longer exists.", which the failure test brings about by removing
        // them.
        admin.set("users/u1/avatars/av", {{"name", "Ada"}});
        admin.set("avatars/av", {{"name", "Ada"}});
        signIn("u1");
        panel.setAvatarId("av");
    }
    QString toast() { return nav.snackbar().showing() ? nav.snackbar().current().text : QString(); }
    // A missing document is read as an empty map, so a missing document and a missing field both
    // give a default CloudValue rather than an error. Comparing with an empty CloudArray therefore
    // also proves that the field was written.
    CloudValue stored(const QString &path) { return admin.read(path).value_or(CloudMap()).value("contextImages"); }
    // Writes a plain green JPEG to one fixed path in the temporary home, so a second call
    // overwrites the first file. The single colour is what the rendering test later looks for.
    QString picture() {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QString path = TempHome::current()->path() + "/sidekick.jpg";
        image.save(path, "JPEG");
        return path;
    }
};

TEST_F(ContextImagesTest, AddEditAndDeleteWriteBothCopiesAndTheOwnFileGoes) {
    added = QVariantMap{{"imagePath", picture()}, {"name", "Vivaz"}, {"description", "The sidekick"}};
    runTask(panel._addContextImage());
    EXPECT_EQ(toast(), "Context image added!");
    ASSERT_EQ(panel.shown().size(), 1u);
    // Kept aside now, because the deletion below takes the entry out of the panel and the uploaded
    // object must still be looked up afterwards.
    const QString url = panel.shown()[0].url;
    EXPECT_FALSE(url.isEmpty());
    const auto ref = platform::cloud::CloudProject::instance()->storage().refFromURL(url);
    EXPECT_TRUE(ref.fullPath().startsWith("users/u1/avatars/av/context_images/")) << ref.fullPath().toStdString();
    EXPECT_TRUE(ref.fullPath().endsWith("_Vivaz.jpg"));
    // The user's own document and the shared one must hold the identical single entry, including
    // the download address the panel shows.
    for (const char *path : {"avatars/av", "users/u1/avatars/av"})
        EXPECT_EQ(stored(path), CloudValue(CloudArray{CloudValue(CloudMap{{"name", "Vivaz"}, {"description", "The sidekick"}, {"url", url}})}))
            << path;

    edited = QVariantMap{{"name", "Vivaz II"}, {"description", "Grown up"}};
    runTask(panel._editContextImage(0));
    EXPECT_EQ(toast(), "Context image updated!");
    EXPECT_EQ(panel.shown()[0].name, "Vivaz II");
    EXPECT_EQ(stored("avatars/av").toArray()[0].toMap().value("description").toString(), "Grown up");

    // First the refused confirmation, then the accepted one, on the same entry: the first run must
    // leave the list as it was for the second to have something to delete.
    confirm = false;
    runTask(panel._deleteContextImage(0));
    EXPECT_EQ(panel.shown().size(), 1u) << "Cancel deletes nothing";
    confirm = true;
    runTask(panel._deleteContextImage(0));
    EXPECT_EQ(toast(), "Context image deleted");
    EXPECT_TRUE(panel.shown().empty());
    EXPECT_EQ(stored("users/u1/avatars/av"), CloudValue(CloudArray{}));
    // Asking for the metadata of an object that is not there throws, which makes it the check that
    // the delete reached the storage and not just the list.
    EXPECT_ANY_THROW(runTask(ref.getMetadata())) << "the uploaded file is gone";
    // One signal each for the add, the edit and the confirmed delete; the cancelled delete adds
    // none.
    EXPECT_EQ(changes, 3);
}

TEST_F(ContextImagesTest, AFileOutsideTheAvatarsFolderOnlyLeavesTheList) {
    // The object lies under users/u2, whereas the panel works for u1 and "av". The entry can be
    // listed all the same, since a list holds plain addresses.
    const auto foreign = platform::cloud::CloudProject::instance()->storage().ref("users/u2/avatars/bo/context_images/1_x.jpg");
    runTask(foreign.putData(QByteArray("jpeg"), platform::cloud::SettableMetadata{"image/jpeg", std::nullopt, {}})->result());
    const QString url = runTask(foreign.getDownloadURL());
    const CloudArray list{CloudValue(CloudMap{{"name", "X"}, {"description", "d"}, {"url", url}})};
    // The list is put on the shared copy alone, so the removal also meets a user copy that has no
    // contextImages field.
    admin.merge("avatars/av", {{"contextImages", list}});
    panel.setImages({QVariantMap{{"name", "X"}, {"description", "d"}, {"url", url}}});
    runTask(panel._deleteContextImage(0));
    EXPECT_TRUE(panel.shown().empty());
    EXPECT_NO_THROW(runTask(foreign.getMetadata())) << "another person's file stays";
}

TEST_F(ContextImagesTest, FailuresSayWhatAndTheHostsSameListKeepsTheShownOne) {
    panel.setImages({QVariantMap{{"name", "A"}, {"description", "a"}, {"url", "https://pics/a.png"}}});
    ASSERT_EQ(panel.shown().size(), 1u);
    // With both documents gone the edit has nothing to write to. The panel must then keep showing
    // "A", not the "B" from the sheet, and must leave its busy state so that it can be used again.
    admin.remove("avatars/av");
    admin.remove("users/u1/avatars/av");
    edited = QVariantMap{{"name", "B"}, {"description", "b"}};
    runTask(panel._editContextImage(0));
    EXPECT_EQ(toast(), "Failed to update: This avatar no longer exists.");
    EXPECT_EQ(panel.shown()[0].name, "A");
    EXPECT_FALSE(panel.busy());

    panel.setImages({QVariantMap{{"url", "https://pics/a.png"}, {"description", "a"}, {"name", "A"}}});
    EXPECT_EQ(panel.shown()[0].name, "A") << "the same content in another order keeps the list";

    // Signing out makes the add fail although the sheet gives a complete answer; the adding flag
    // has to drop on this path too.
    signOut();
    added = QVariantMap{{"imagePath", picture()}, {"name", "C"}, {"description", "c"}};
    runTask(panel._addContextImage());
    EXPECT_EQ(toast(), "Failed to add image: User not authenticated");
    EXPECT_FALSE(panel.adding());
}

TEST_F(ContextImagesTest, AnAddWhosePanelClosesDuringTheUploadStillListsTheFile) {
    // Made on the heap and apart from the fixture's panel, so that the test can destroy it in the
    // middle of its upload.
    auto *closing = new ImagesPanel;
    closing->setAddSheetForTesting([path = picture()]() -> QCoro::Task<std::optional<QVariantMap>> {
        co_return QVariantMap{{"imagePath", path}, {"name", "Vivaz"}, {"description", "The sidekick"}};
    });
    closing->setAvatarId("av");
    // Starts the add without awaiting it. The sheet answers at once, so when the call returns the
    // work has got as far as the upload.
    closing->addImage();
    ASSERT_TRUE(closing->adding()) << "the upload is under way";
    delete closing;
    // No task is left to run to its end once the panel is deleted, so the test polls the stored
    // document instead. The write must go on without touching the deleted panel.
    ASSERT_TRUE(waitUntil([&] { return stored("avatars/av").toArray().size() == 1; })) << "the uploaded file was never listed";
    const CloudArray list = stored("users/u1/avatars/av").toArray();
    ASSERT_EQ(list.size(), 1u);
    const auto ref = platform::cloud::CloudProject::instance()->storage().refFromURL(list[0].toMap().value("url").toString());
    EXPECT_TRUE(ref.fullPath().endsWith("_Vivaz.jpg"));
    EXPECT_NO_THROW(runTask(ref.getMetadata()));
    EXPECT_EQ(toast(), "") << "a closed panel says nothing";
}

// Each call leaves one thing wrong while what is checked before it is already right, so the toast
// tells which check stopped it. A blank text of spaces counts as empty, and the accepted result
// carries trimmed texts.
TEST_F(ContextImagesTest, TheSheetChecksPictureNameAndDescriptionInThatOrder) {
    ContextImageSheetState sheet;
    EXPECT_FALSE(sheet.result("Vivaz", "d"));
    EXPECT_EQ(toast(), "Please select an image");
    const QString path = picture();
    sheet.setPickerForTesting([path]() -> QCoro::Task<std::optional<QString>> { co_return path; });
    runTask(sheet._pick());
    EXPECT_FALSE(sheet.result("  ", "d"));
    EXPECT_EQ(toast(), "Please enter a name");
    EXPECT_FALSE(sheet.result("Vivaz", " "));
    EXPECT_EQ(toast(), "Please enter a description");
    EXPECT_EQ(sheet.result(" Vivaz ", " d "), (QVariantMap{{"name", "Vivaz"}, {"description", "d"}, {"imagePath", path}}));
}

TEST_F(ContextImagesTest, APickedPictureShowsWhateverItsPathHoldsInsideRoundedCorners) {
    // The folder holds characters with a meaning in a URL: # begins a fragment, ? a query and %20
    // reads as an escaped space. A path pasted into a URL without encoding would name another file
    // and the picture would not load.
    const QString folder = TempHome::current()->path() + "/odd #1 %20 ?";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/side kick #2.jpg";
    ASSERT_TRUE(QFile::rename(picture(), path));
    QmlHarness h;
    QObject *sheet = h.load("features/avatar_setup/ContextImageSheet.qml");
    ASSERT_TRUE(sheet) << h.errors().join('\n').toStdString();
    auto *state = h.find<ContextImageSheetState>("contextImageSheetState");
    ASSERT_TRUE(state);
    state->setPickerForTesting([path]() -> QCoro::Task<std::optional<QString>> { co_return path; });
    runTask(state->_pick());
    auto *picture = h.find<QQuickItem>("contextImagePicture");
    // The picture loads on its own time after the pick, so wait for its status before grabbing; an
    // earlier grab could show an empty box.
    EXPECT_TRUE(waitUntil([&] { return picture->property("status").toInt() == 1; }))
        << "status " << picture->property("status").toInt() << " for " << picture->property("source").toUrl().toString().toStdString();
    ASSERT_TRUE(h.waitForFrames(2));
    const QImage shot = h.grab();
    auto *pick = h.find<QQuickItem>("contextImagePick");
    // Takes a point in the coordinates of the pick box, maps it to the scene and reads that pixel
    // of the one grabbed image. The layout must not change between the grab and these reads.
    const auto at = [&](qreal x, qreal y) { return shot.pixelColor(pick->mapToScene(QPointF(x, y)).toPoint()); };
    const QColor middle = at(pick->width() / 2, pick->height() / 2);
    // Qt::darkGreen is (0, 128, 0). The bounds leave room for what JPEG coding and scaling do to
    // the exact values.
    EXPECT_TRUE(middle.green() > 100 && middle.red() < 40 && middle.blue() < 40) << "the picture fills the box: " << middle.name().toStdString();
    const QColor sheetColour = sheet->property("color").value<QColor>();
    // The probes lie one pixel inside each corner, for example at width - 2 on the right. A
    // picture drawn without rounding would be green there, whereas a rounded one lets the sheet's
    // colour through.
    for (const QPointF corner : {QPointF(1, 1), QPointF(pick->width() - 2, 1), QPointF(1, pick->height() - 2),
                                 QPointF(pick->width() - 2, pick->height() - 2)})
        EXPECT_EQ(at(corner.x(), corner.y()), sheetColour) << "corner at " << corner.x() << "," << corner.y();
}

TEST_F(ContextImagesTest, TheEditSheetStartsWithTheImagesTextsAndShowsItsPicture) {
    const auto ref = platform::cloud::CloudProject::instance()->storage().ref("users/u1/avatars/av/context_images/1_Vivaz.jpg");
    // The object is really uploaded so that the address given to the sheet can be loaded; with a
    // made-up address the loading ring would have no picture to wait for.
    runTask(ref.putFile(picture(), platform::cloud::SettableMetadata{"image/jpeg", std::nullopt, {}})->result());
    const QString url = runTask(ref.getDownloadURL());
    renderGalleryBoth("features/avatar_setup/ContextImageSheet.qml", "context-image-edit",
                      {{"editing", true}, {"name", "Vivaz"}, {"description", "The sidekick"}, {"url", url}}, [](QmlHarness &h) {
                          EXPECT_EQ(h.find<QQuickItem>("contextImageName")->property("text").toString(), "Vivaz");
                          EXPECT_EQ(h.find<QQuickItem>("contextImageDescription")->property("text").toString(), "The sidekick");
                          EXPECT_TRUE(waitUntil([&] { return !h.find<QQuickItem>("contextImagePreviewLoading")->isVisible(); }))
                              << "the ring goes once the picture is in";
                          // The ring disappearing is a change of state; two more frames let the
                          // picture be painted before the callback returns.
                          h.waitForFrames(2);
                      });
}

} // namespace
