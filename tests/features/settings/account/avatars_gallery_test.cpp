/*
 * Renders the avatar list, the create dialog, the detail page and the context-sense sheet as
 * gallery scenes, with checks run in a callback on the harness of each rendering. The cloud
 * records and the sign-in come first because the list reads them. One QML page serves the avatar
 * scenes: its page property picks the scene, and a controller built in the test is handed over as
 * a property. Those controllers live on the test's stack, so they have to outlast the rendering
 * that uses them.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include "features/settings/account/avatar_detail_controller.h"
#include "features/settings/account/avatars_view_controller.h"
#include "features/settings/account/create_avatar_dialog_controller.h"
#include "gallery.h"
#include "qml_harness.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

class AvatarsGallery : public SignedInCloudTest {};

TEST_F(AvatarsGallery, TheListTheCreateDialogAndTheDetailPage) {
    // Creation times rise by one millisecond per avatar, and each is written to both the user's
    // own list and the shared collection. The long second name puts the tile's text under strain.
    for (int i = 0; i < 3; ++i) {
        const QString id = QStringLiteral("a%1").arg(i);
        const CloudMap avatar{{"name", QStringList{"Nova", "Orion the Long-Named Traveller of Distant Places", "Lyra"}.at(i)},
                              {"userId", "u1"},
                              {"createdAt", platform::Timestamp::fromMillis(1000 + i)}};
        admin.set("users/u1/avatars/" + id, avatar);
        admin.set("avatars/" + id, avatar);
    }
    // a1 stands at index 1 of the list, which is why the check mark is expected on
    // avatarTileCheck_1 and not on avatarTileCheck_0.
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}}}});
    signIn("u1");

    renderGalleryBoth(testQmlPage("features/settings/account", "AvatarsGallery.qml"), "avatars-list", {}, [&](QmlHarness &h) {
        // find gives null until the item has been created, so its presence is tested before its
        // visibility.
        ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("avatarsList") && h.find<QQuickItem>("avatarsList")->isVisible(); }));
        h.waitForFrames(3);
        EXPECT_TRUE(h.find<QQuickItem>("avatarTileCheck_1")->isVisible()) << "the current avatar is marked";
        EXPECT_FALSE(h.find<QQuickItem>("avatarTileCheck_0")->isVisible());
    });

    AvatarsViewController screen;
    // The dialog keeps a pointer to the screen. Being declared after it, the dialog is destroyed
    // first.
    CreateAvatarDialogController dialog(&screen);
    dialog.onNameChanged("Nova");
    renderGalleryBoth(testQmlPage("features/settings/account", "AvatarsGallery.qml"), "avatars-create-dialog",
                      {{"page", "dialog"}, {"dialogController", QVariant::fromValue<QObject *>(&dialog)}}, [&](QmlHarness &h) {
                          ASSERT_TRUE(h.find<QQuickItem>("createAvatarDialog"));
                          EXPECT_TRUE(h.find<QQuickItem>("createAvatarGenerate"));
                      });

    auto record = std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"name", "Orion"}, {"description", "Walks at night."}});
    // The two callbacks tell the opener of an update and of a deletion. Neither happens in this
    // scene, so they are empty.
    AvatarDetailController detail(record, [] {}, [] {});
    renderGalleryBoth(testQmlPage("features/settings/account", "AvatarsGallery.qml"), "avatar-detail",
                      {{"page", "detail"}, {"detailController", QVariant::fromValue<QObject *>(&detail)}}, [&](QmlHarness &h) {
                          ASSERT_TRUE(h.find<QQuickItem>("avatarDetailScreen"));
                          EXPECT_EQ(h.find<QQuickItem>("avatarDetailTitle")->property("text").toString(), "Orion");
                      });

    // Further down: the voice sample, and the ads row under the automation section.
    auto voiced = std::make_shared<CloudMap>(CloudMap{{"id", "a1"}, {"name", "Orion"}, {"voice_sample", "https://stored/v.mp3"}});
    AvatarDetailController panels(voiced, [] {}, [] {});
    renderGalleryBoth(testQmlPage("features/settings/account", "AvatarsGallery.qml"), "avatar-detail-panels",
                      {{"page", "detail"}, {"detailController", QVariant::fromValue<QObject *>(&panels)}}, [&](QmlHarness &h) {
                          auto *scroll = h.find<QQuickItem>("avatarDetailScroll");
                          auto *voice = h.find<QQuickItem>("voiceSampleWidget");
                          ASSERT_TRUE(scroll && voice);
                          // Layout has to settle before positions are mapped, and again after the
                          // scroll before visibility is judged.
                          h.waitForFrames(2);
                          // contentY is measured in the content item's coordinates, so the
                          // widget's origin is mapped there first. Taking off 20 leaves a small
                          // gap above it.
                          scroll->setProperty("contentY", voice->mapToItem(scroll->property("contentItem").value<QQuickItem *>(), QPointF()).y() - 20);
                          h.waitForFrames(2);
                          EXPECT_TRUE(h.find<QQuickItem>("voiceSampleView")->isVisible()) << "a stored sample shows its player";
                          EXPECT_EQ(h.find<QQuickItem>("voiceSampleTitle")->property("text").toString(), "Voice Sample");
                          EXPECT_TRUE(h.find<QQuickItem>("avatarDetailAds"));
                      });
    renderGalleryBoth("features/avatar_setup/ContextSenseSheetView.qml", "context-sense-sheet", {}, [&](QmlHarness &h) {
        ASSERT_TRUE(waitUntil([&] {
            // The sheet finds out about health data after it opens, so the subtitle is polled, and
            // a missing item counts as not yet.
            auto *subtitle = h.find<QQuickItem>("contextSenseSubtitle");
            return subtitle && subtitle->property("text").toString() == "Health data isn't available on this device.";
        }));
    });
}

} // namespace
