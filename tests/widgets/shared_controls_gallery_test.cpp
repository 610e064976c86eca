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
#include "qml_harness.h"
#include "run_task.h"
#include "services/activity/activity_count.h"
#include "services/agents/agent_registry.h"
#include "services/avatars/current_avatar_service.h"
#include "services/theme/app_theme_service.h"
#include "widgets/avatar_picker_controller.h"
#include "widgets/avatar_switcher_tile_model.h"
#include "widgets/floating_assistant_shared.h"

using namespace qh;

namespace {

QString galleryDir() {
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

QString probe(const QString &file) {
    return QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/widgets/qml/" + file;
}

// Renders a gallery page in light and dark, after `prepare` has set the loaded view up; checks
// it loaded cleanly and that the two brightnesses really draw differently.
void renderBoth(const QString &what, const QString &name, const QVariantMap &properties = {},
                const std::function<void(test::QmlHarness &)> &prepare = {}) {
    AppFonts::loadApplicationFonts();
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    auto theme = std::make_shared<AppThemeService>(box);
    platform::Registry::instance().remove<AppThemeService>({}, true);
    platform::Registry::instance().put(theme);
    QImage shots[2];
    for (int i = 0; i < 2; ++i) {
        const bool light = i == 0;
        test::runTask(theme->setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        test::drainEvents();
        test::QmlHarness h;
        ASSERT_NE(h.load(what, properties), nullptr) << h.errors().join('\n').toStdString();
        if (prepare) prepare(h);
        ASSERT_TRUE(h.waitForFrames(3));
        // Let the drawer's slide and the fades finish.
        test::waitUntil([] { return false; }, std::chrono::milliseconds(400));
        const QString file = galleryDir() + "/" + name + (light ? "-light.png" : "-dark.png");
        ASSERT_TRUE(h.savePng(file));
        shots[i] = QImage(file);
        EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    }
    EXPECT_NE(shots[0], shots[1]);
    platform::Registry::instance().remove<AppThemeService>({}, true);
}

struct SharedControlsGallery : ::testing::Test {
    platform::Registry registry;
    platform::Navigator nav{registry};
    SharedControlsGallery() {
        FloatingAssistantShared::resetForTesting();
        platform::Navigator::setInstance(&nav);
        ActivityCount::instance().setCount(4);
        QList<AvatarOption> avatars;
        for (const char *n : {"Anna", "Bob", "Cleo", "Dana", "Eli", "Finn", "Gus"})
            avatars << AvatarOption{QString::fromLatin1(n).toLower(), QString::fromLatin1(n), QString(),
                                    QStringLiteral("Persona of ") + QString::fromLatin1(n)};
        CurrentAvatarService::instance().setAvatars(avatars);
        CurrentAvatarService::instance().setCurrentAvatarId("dana");
    }
    ~SharedControlsGallery() override {
        platform::Navigator::setInstance(nullptr);
        FloatingAssistantShared::resetForTesting();
    }
};

} // namespace

TEST_F(SharedControlsGallery, BadgesButtonsRowsBarAndAssistant) {
    renderBoth(probe("SharedControlsGallery.qml"), "shared-controls");
}

TEST_F(SharedControlsGallery, TopMenuDrawerOpen) {
    AgentRegistry::instance().setPrimary("Nova");
    renderBoth(probe("DrawerGallery.qml"), "top-menu-drawer", {}, [](test::QmlHarness &h) {
        test::waitUntil([&] { return h.find<AvatarSwitcherTileModel>("avatarSwitcherModel") != nullptr; });
        if (auto *model = h.find<AvatarSwitcherTileModel>("avatarSwitcherModel"))
            model->applySelected(QVariantMap{{"id", "dana"}, {"name", "Dana"}});
    });
}

TEST_F(SharedControlsGallery, AvatarPickerSheet) {
    auto *controller = new AvatarPickerController;
    renderBoth("AvatarPickerSheet.qml", "avatar-picker", {{"controller", QVariant::fromValue<QObject *>(controller)}, {"maxHeight", 640}});
    delete controller;
}
