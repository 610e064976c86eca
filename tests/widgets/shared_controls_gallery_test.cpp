/*
 * Renders the shared controls, the open top menu drawer and the avatar picker as gallery images.
 * The fixture fills the process-wide services with fixed sample data, and each test passes
 * renderGalleryBoth a page, an output name, initial properties and a callback that brings the page
 * to rest before the frames are taken.
 */
#include <gtest/gtest.h>

#include <QQuickWindow>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QQuickItem>

#include "common/app_fonts.h"
#include "platform/prefs/key_value_store.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "gallery.h"
#include "qml_harness.h"
#include "run_task.h"
#include "features/loops/board/activity_light.h"
#include "services/agent/delegation/agent_registry.h"
#include "services/avatar/current_avatar_service.h"
#include "services/theme/app_theme_service.h"
#include "widgets/avatar_picker/avatar_picker_controller.h"
#include "widgets/avatar_picker/avatar_switcher_tile_model.h"
#include "widgets/floating_assistant_shared.h"

using namespace qh;

namespace {

QString probe(const QString &file) { return test::testQmlPage("widgets", file); }

// Lets the drawer's slide and the fades finish before the frames are taken.
void settle(test::QmlHarness &) { test::waitUntil([] { return false; }, std::chrono::milliseconds(400)); }

struct SharedControlsGallery : ::testing::Test {
    platform::Registry registry;
    platform::Navigator nav{registry};
    SharedControlsGallery() {
        platform::Navigator::setInstance(&nav);
        // A count above zero makes the activity badges visible in the images.
        ActivityLight::instance().setCount(4);
        QList<AvatarOption> avatars;
        // The ids are the names in lower case, so "Dana" gets the id "dana", which is selected
        // below once the list is in place.
        for (const char *n : {"Anna", "Bob", "Cleo", "Dana", "Eli", "Finn", "Gus"})
            avatars << AvatarOption{QString::fromLatin1(n).toLower(), QString::fromLatin1(n), QString(),
                                    QStringLiteral("Persona of ") + QString::fromLatin1(n)};
        CurrentAvatarService::instance().setAvatars(avatars);
        CurrentAvatarService::instance().setCurrentAvatarId("dana");
    }
    ~SharedControlsGallery() override {
        platform::Navigator::setInstance(nullptr);
    }
};

} // namespace

TEST_F(SharedControlsGallery, BadgesButtonsRowsBarAndAssistant) {
    test::renderGalleryBoth(probe("SharedControlsGallery.qml"), "shared-controls", {}, settle);
}

TEST_F(SharedControlsGallery, TopMenuDrawerOpen) {
    AgentRegistry::instance().setPrimary("Nova");
    test::renderGalleryBoth(probe("DrawerGallery.qml"), "top-menu-drawer", {}, [](test::QmlHarness &h) {
        // The model is created by the QML page, so the test waits for it to appear. The second
        // lookup checks for null because the wait can also end by timing out.
        test::waitUntil([&] { return h.find<AvatarSwitcherTileModel>("avatarSwitcherModel") != nullptr; });
        if (auto *model = h.find<AvatarSwitcherTileModel>("avatarSwitcherModel"))
            model->applySelected(QVariantMap{{"id", "dana"}, {"name", "Dana"}});
        // Comes after the selection, so that the change it causes has also come to rest.
        settle(h);
    });
}

TEST_F(SharedControlsGallery, AvatarPickerSheet) {
    // The controller has no parent and belongs to the test. The sheet holds only a pointer to it,
    // so it is deleted after renderGalleryBoth has returned.
    auto *controller = new AvatarPickerController;
    test::renderGalleryBoth("AvatarPickerSheet.qml", "avatar-picker",
                            {{"controller", QVariant::fromValue<QObject *>(controller)}, {"maxHeight", 640}}, settle);
    delete controller;
}
