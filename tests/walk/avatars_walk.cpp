// Avatars through the real application: a new person, past sign-up and onboarding, opens
// "My Avatars", creates a second avatar with a picture of their own, edits its description,
// and switches back to the first one with a tap.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QTest>

#include "platform/async/fire_and_forget.h"
#include "platform/os/pickers.h"
#include "platform/registry/navigator.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

class PicturePicker : public platform::Pickers {
public:
    explicit PicturePicker(QString path) : _path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> pickFile(platform::FilePickRequest) override {
        std::optional<QString> chosen = _path;
        co_return chosen;
    }

private:
    QString _path;
};

int tileCount(Walk &walk) {
    int n = 0;
    while (walk.find(QStringLiteral("avatarTile_%1").arg(n))) ++n;
    return n;
}

TEST(AvatarsWalk, CreateEditAndSwitchAvatars) {
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    ConfiguredModelEndpoint endpoint;
    SignInBrowserStandIn browser;
    const QString picture = TempHome::current()->path() + QStringLiteral("/Pictures/nova.png");
    QDir().mkpath(QFileInfo(picture).absolutePath());
    QImage image(900, 600, QImage::Format_RGB32);
    image.fill(QColor(0x8B, 0x5C, 0xF6));
    ASSERT_TRUE(image.save(picture));
    PicturePicker picker(picture);
    platform::Pickers::setCurrent(&picker);

    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("avatars.walk@example.com"));
    if (HasFatalFailure()) return;

    // The desktop layout reaches the page through the avatar picker's "Manage profiles".
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/avatars")), QStringLiteral("walk"));
    ASSERT_TRUE(walk.wait("avatarsList", 30s));
    ASSERT_TRUE(walk.waitFor([&] { return tileCount(walk) == 1; })) << walk.screen().toStdString();
    EXPECT_TRUE(walk.find("avatarTileCheck_0")) << "the onboarding avatar is current";
    walk.shot("v01-my-avatars");

    // A second avatar with the person's own picture.
    walk.click("avatarsCreate");
    ASSERT_TRUE(walk.wait("createAvatarDialog"));
    walk.type("createAvatarName", "Nova Walker");
    walk.click("createAvatarFrame");
    if (walk.waitFor([&] { return walk.find("pickerOption") != nullptr; }, 5s)) walk.click("pickerOption");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("createAvatarPicture") != nullptr; }, 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("createAvatarNameOk") != nullptr; }, 20s)) << walk.screen().toStdString();
    walk.type("createAvatarDescription", "Walks the city at night.");
    walk.shot("v02-create-dialog");
    walk.click("createAvatarCreate");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("created successfully") || walk.showsText("Error creating avatar"); }, 60s))
        << walk.screen().toStdString();
    ASSERT_TRUE(walk.showsText("Avatar 'Nova Walker' created successfully!")) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return tileCount(walk) == 2 && !walk.find("createAvatarDialog"); }, 30s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.find("avatarTileCheck_1")) << "the new avatar became current";
    EXPECT_TRUE(walk.waitFor([&] { return walk.find("avatarTilePicture_1") != nullptr; }, 20s)) << "its picture shows";
    walk.shot("v03-created");

    // Editing it.
    walk.click("avatarTileEdit_1");
    ASSERT_TRUE(walk.wait("avatarDetailScreen"));
    walk.type("avatarDetailDescription", " Also by day.");
    walk.shot("v04-editor");
    walk.click("avatarDetailSave");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Avatar updated successfully!"); }, 30s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.wait("avatarsList", 30s));

    // Back to the first avatar with a tap.
    ASSERT_TRUE(walk.waitFor([&] { return tileCount(walk) == 2; }, 20s));
    walk.click("avatarTileName_0");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Avatar selected successfully"); }, 30s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.find("avatarTileCheck_0"));
    EXPECT_FALSE(walk.find("avatarTileCheck_1"));
    walk.shot("v05-switched");
    platform::Pickers::setCurrent(nullptr);
}

} // namespace
