// Avatars through the real application: a new person, past sign-up and onboarding, opens
// "My Avatars", creates a second avatar with a picture of their own, edits its description,
// switches back to the first one with a tap, chats with another person's avatar, and browses
// the characters and scenes library and the home hub.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <QQuickItem>
#include <QTest>

#include "base/cloud/app_cloud.h"
#include "cloud_admin.h"
#include "core/signed_in_user.h"
#include "core/cards/character_card.h"
#include "features/characters/character_scenario_detail_drawer_state.h"
#include "platform/async/fire_and_forget.h"
#include "platform/media/wav_audio.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/time/clock.h"
#include "platform/os/pickers.h"
#include "platform/prefs/kv_box.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "services/theme/app_theme_service.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// Answers a file request with the path it was given, showing no dialog and ignoring what kind of
// file was asked for. That is why one object can serve the avatar picture, the context image and
// the voice clip. The app is handed a plain pointer to it, so it has to stay alive for as long as
// it is the current picker.
class PicturePicker : public platform::Pickers {
public:
    explicit PicturePicker(QString path) : _path(std::move(path)) {}
    void setPath(QString path) { _path = std::move(path); }
    QCoro::Task<std::optional<QString>> pickFile(platform::FilePickRequest) override {
        std::optional<QString> chosen = _path;
        co_return chosen;
    }

private:
    QString _path;
};

// A missing, hidden or differently named crumb gives false instead of a failure, so the function
// can be polled inside waitFor while pages change. The text must match in full: "Orla" does not
// accept a longer title that merely contains it.
bool crumbIs(Walk &walk, const QString &label) {
    const QQuickItem *crumb = walk.find("breadcrumbPage");
    return crumb && crumb->isVisible() && crumb->property("text").toString() == label;
}

// The texts the app's toasts and snack bars put on screen, each once its first frame is drawn.
// A message stays its three seconds from that frame, yet a poll of the screen on a stalled
// machine can come only after it left.
class MessagesDrawn {
public:
    // Listens to both message hosts, the snack bar's and the messenger's. Messages drawn before
    // this object exists are not recorded, so it has to be created before the first action whose
    // message is checked.
    MessagesDrawn() {
        for (platform::MessageHost *host : {&platform::Navigator::instance().snackbar(), &platform::Navigator::instance().messenger()})
            _connections << QObject::connect(host, &platform::MessageHost::changed, host, [this, host] {
                // The changed signal can come several times for one message, so its text is taken
                // once per serial: three signals while serial 4 is on screen add one entry. A host
                // not seen yet reads as 0 from the hash, so its first message counts as new when
                // its serial is not 0.
                if (host->onScreen() && _seen.value(host) != host->serial()) {
                    _seen[host] = host->serial();
                    _texts << host->text();
                }
            });
    }
    // The slots capture this object, while the hosts belong to the navigator and can live longer.
    // Without the disconnect, a later message would write into destroyed lists.
    ~MessagesDrawn() {
        for (const QMetaObject::Connection &c : _connections) QObject::disconnect(c);
    }
    // Searches the whole history by substring, so a message that has already left the screen still
    // counts, and an old one cannot be told from a repeat. Walk::showsText is the one to use when
    // the question is what the screen shows now.
    bool saw(const QString &text) const {
        return std::any_of(_texts.begin(), _texts.end(), [&](const QString &t) { return t.contains(text); });
    }
    // Joined for failure output, where the order of the messages tells how far the app got.
    QString all() const { return _texts.join(QStringLiteral(" | ")); }

private:
    QStringList _texts;
    // The serial last recorded for each host, kept apart because the two hosts number their
    // messages independently of this class.
    QHash<const platform::MessageHost *, int> _seen;
    QList<QMetaObject::Connection> _connections;
};

// Probes avatarTile_0, avatarTile_1 and so on until a name is missing: with two tiles it finds 0
// and 1, misses 2 and returns 2. This relies on the tiles being numbered from 0 without gaps; a
// gap would end the count early.
int tileCount(Walk &walk) {
    int n = 0;
    while (walk.find(QStringLiteral("avatarTile_%1").arg(n))) ++n;
    return n;
}

// One long test, because the stages build on each other: the avatars, the stored records, the
// chosen avatar and the page stack all carry over. Moving a stage changes what later ones find.
// ASSERT guards what the following steps depend on, while EXPECT records a failure and lets the
// walk go on.
TEST(AvatarsWalk, CreateEditAndSwitchAvatars) {
    // Data left from another run would upset the exact counts below, such as the single avatar
    // tile right after onboarding.
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    ConfiguredModelEndpoint endpoint;
    SignInBrowserStandIn browser;
    const QString picture = TempHome::current()->path() + QStringLiteral("/Pictures/nova.png");
    // QImage::save does not create folders, so the Pictures folder has to exist before the image
    // is written.
    QDir().mkpath(QFileInfo(picture).absolutePath());
    QImage image(900, 600, QImage::Format_RGB32);
    image.fill(QColor(0x8B, 0x5C, 0xF6));
    ASSERT_TRUE(image.save(picture));
    PicturePicker picker(picture);
    platform::Pickers::setCurrent(&picker);

    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    MessagesDrawn messages;
    signUpAndEnter(walk, browser.page(), QStringLiteral("avatars.walk@example.com"));
    // A fatal assertion inside signUpAndEnter returns from that helper alone. Without this check
    // the walk would go on with nobody signed in and fail later in places that say little about
    // the cause.
    if (HasFatalFailure()) return;

    // The desktop layout reaches the page through the avatar picker's "Manage profiles".
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/avatars")), QStringLiteral("walk"));
    ASSERT_TRUE(walk.wait("avatarsList", 30s));
    // The page can be up before its tiles are, so the count is polled. One tile is the avatar made
    // during onboarding.
    ASSERT_TRUE(walk.waitFor([&] { return tileCount(walk) == 1; })) << walk.screen().toStdString();
    EXPECT_TRUE(walk.find("avatarTileCheck_0")) << "the onboarding avatar is current";
    walk.shot("v01-my-avatars");

    // A tap beside the dialog closes it.
    walk.click("avatarsCreate");
    {
        auto *dialog = walk.wait("createAvatarDialog");
        ASSERT_TRUE(dialog);
        walk.settle(dialog);
        // The point lies 40 units left of the dialog's edge at half its height. It is given in the
        // dialog's own coordinates and mapped to the scene, because the click goes to the window:
        // no named item stands there for walk.click. The dialog needs more than 40 units of free
        // space on its left.
        QTest::mouseClick(app.window, Qt::LeftButton, Qt::NoModifier, dialog->mapToScene(QPointF(-40, dialog->height() / 2)).toPoint());
        ASSERT_TRUE(walk.waitFor([&] { return !walk.find("createAvatarDialog"); }, 10s)) << "a tap outside closes the dialog";
    }

    // "Back" closes it too, even with the name field in focus.
    walk.click("avatarsCreate");
    ASSERT_TRUE(walk.wait("createAvatarDialog"));
    walk.type("createAvatarName", "N");
    walk.key(Qt::Key_Escape);
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("createAvatarDialog"); }, 10s)) << "Escape closes the dialog";

    // A second avatar with the person's own picture.
    walk.click("avatarsCreate");
    ASSERT_TRUE(walk.wait("createAvatarDialog"));
    walk.type("createAvatarName", "Nova Walker");
    walk.click("createAvatarFrame");
    // The list of picture sources is optional here: if an option turns up within five seconds it
    // is clicked, otherwise the walk goes straight on. The wait for the picture below is what
    // decides whether picking worked.
    if (walk.waitFor([&] { return walk.find("pickerOption") != nullptr; }, 5s)) walk.click("pickerOption");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("createAvatarPicture") != nullptr; }, 20s)) << walk.screen().toStdString();
    // Create is pressed only after both the picture and the mark beside the name have appeared, as
    // each arrives in its own time.
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("createAvatarNameOk") != nullptr; }, 20s)) << walk.screen().toStdString();
    walk.type("createAvatarDescription", "Walks the city at night.");
    walk.shot("v02-create-dialog");
    walk.click("createAvatarCreate");
    // Either outcome ends the wait, so a failed creation is reported at once instead of after the
    // full minute. The next assertion then accepts the success text alone and prints the messages
    // that were drawn.
    ASSERT_TRUE(walk.waitFor([&] { return messages.saw("created successfully") || messages.saw("Error creating avatar"); }, 60s))
        << walk.screen().toStdString();
    ASSERT_TRUE(messages.saw("Avatar 'Nova Walker' created successfully!")) << messages.all().toStdString();
    // Both conditions sit in one poll, so they must hold at the same moment: the second tile is
    // there and the dialog no longer covers the list.
    ASSERT_TRUE(walk.waitFor([&] { return tileCount(walk) == 2 && !walk.find("createAvatarDialog"); }, 30s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.find("avatarTileCheck_1")) << "the new avatar became current";
    EXPECT_TRUE(walk.waitFor([&] { return walk.find("avatarTilePicture_1") != nullptr; }, 20s)) << "its picture shows";
    walk.shot("v03-created");

    // Editing it.
    walk.click("avatarTileEdit_1");
    ASSERT_TRUE(walk.wait("avatarDetailScreen"));
    walk.type("avatarDetailDescription", " Also by day.");
    walk.shot("v04-editor");

    // An inspiration profile, written at once to both copies of the avatar.
    // The wheel stops over the page's text fields, so the walk moves the page past them.
    if (QQuickItem *page = walk.wait("avatarDetailScroll")) {
        QQuickItem *add = walk.wait("inspirationAdd");
        // The position is taken relative to the page's content item, so it does not depend on how
        // far the page is scrolled already.
        const qreal at = add->mapToItem(page->property("contentItem").value<QQuickItem *>(), QPointF()).y();
        // Puts the button 120 units below the top of the view, within the scroll range. With the
        // button at 900, content 1500 high and a view of 700, the target 780 lies inside 0 to 800
        // and is used; a button at 60 would give -60, which becomes 0. The inner max keeps the
        // upper limit from falling below 0 on a short page, which std::clamp does not allow.
        page->setProperty("contentY", std::clamp(at - 120, 0.0, std::max(0.0, page->property("contentHeight").toReal() - page->height())));
    }
    walk.scrollTo(walk.wait("inspirationAdd"));
    walk.click("inspirationAdd");
    // The spaces around the link are deliberate: the stored value is compared without them further
    // down, and the tile is expected to show just the site's name.
    walk.type("inspirationAddField", "  https://instagram.com/nova.walks  ");
    walk.shot("v04b-inspiration-sheet");
    walk.click("inspirationAddConfirm");
    ASSERT_TRUE(walk.waitFor([&] {
        const auto *label = walk.find("inspirationTileLabel_0");
        return label && label->property("text").toString() == QStringLiteral("instagram");
    }, 20s)) << walk.screen().toStdString();
    {
        CloudAdmin lists(*AppCloud::db());
        bool found = false;
        // The avatar's id was made by the app and is unknown here, so all avatar records are
        // searched. The comparison is with a whole array of one link, so a leftover space or a
        // second entry would not match.
        for (const auto &[path, data] : lists.dump(QStringLiteral("avatars")))
            if (data.value(QStringLiteral("inspirationProfiles")) ==
                platform::cloud::CloudValue(platform::cloud::CloudArray{QStringLiteral("https://instagram.com/nova.walks")}))
                found = true;
        EXPECT_TRUE(found) << "the trimmed link is stored on the avatar";
    }
    walk.shot("v04c-inspiration-added");

    // A context image: the person's picture, a name and a description, stored in the avatar's folder.
    walk.scrollTo(walk.wait("contextImageAdd"));
    walk.click("contextImageAdd");
    walk.click("contextImagePick");
    if (walk.waitFor([&] { return walk.find("pickerOption") != nullptr; }, 5s)) walk.click("pickerOption");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("contextImageName") != nullptr; }, 20s)) << walk.screen().toStdString();
    walk.type("contextImageName", "Night Owl");
    walk.type("contextImageDescription", "The owl that walks with Nova.");
    walk.click("contextImageSubmit");
    // A refusal by the sheet also ends the wait, which saves the full thirty seconds. Whether the
    // image was really added is settled by the tile check that follows.
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Context image added!") || walk.showsText("Please select an image"); }, 30s))
        << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] {
        const auto *name = walk.find("contextImageName_0");
        return name && name->property("text").toString() == QStringLiteral("Night Owl");
    }, 20s)) << walk.screen().toStdString();
    walk.shot("v04e-context-image-added");

    // A voice sample: a short recording the person made earlier, taken from the computer.
    const QString voice = TempHome::current()->path() + QStringLiteral("/Music/voice-note.wav");
    QDir().mkpath(QFileInfo(voice).absolutePath());
    {
        QByteArray pcm;
        // Builds three seconds of a 220 Hz tone as 16-bit samples: 16000 × 3 = 48000 samples of 2
        // bytes, 96000 bytes in all. The peak of 8000 is about a quarter of the 16-bit range, so
        // the cast cannot overflow.
        for (int i = 0; i < 16000 * 3; ++i) {
            const auto sample = static_cast<qint16>(8000 * std::sin(2 * M_PI * 220 * i / 16000.0));
            pcm.append(reinterpret_cast<const char *>(&sample), 2);
        }
        // The file lives in this inner block so that it is closed, and its data flushed, before
        // the picker hands its path to the app.
        QFile file(voice);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(platform::WavAudio::wrap(pcm, 16000));
    }
    // The same picker now answers with the recording. It is set back to the picture after this
    // stage, so that a later request does not receive a sound file.
    picker.setPath(voice);
    walk.scrollTo(walk.wait("voiceSampleUpload"));
    walk.click("voiceSampleUpload");
    ASSERT_TRUE(walk.waitFor([&] {
        const auto *title = walk.find("voiceSampleTitle");
        return title && title->isVisible() && title->property("text").toString() == QStringLiteral("New Recording");
    }, 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Ready to upload"));
    // Its length and the short-clip tip show before it ever plays.
    ASSERT_TRUE(walk.find("voiceSampleDuration"));
    // 48000 samples at 16000 per second make 3 seconds, shown as minutes and seconds.
    EXPECT_EQ(walk.find("voiceSampleDuration")->property("text").toString(), QStringLiteral("00:03"));
    EXPECT_TRUE(walk.waitFor([&] { return walk.showsText("Tip: a 1–2 minute sample clones the voice much more accurately."); }, 10s))
        << walk.screen().toStdString();
    walk.shot("v04f-voice-sample");
    picker.setPath(picture);

    // Automation switched on for the avatar; the ads row leads to the website.
    walk.scrollTo(walk.wait("avatarDetailAds"));
    // The panel can be in the item tree before it has any size, so its height is checked along
    // with its visibility.
    ASSERT_TRUE(walk.waitFor([&] {
        const auto *panel = walk.find("automationPolicyWidget");
        return panel && panel->isVisible() && panel->height() > 0;
    }, 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Turn on automation to let Nova Walker create content for you."));
    // Tests visibility, not mere presence, because the pill may exist while hidden. It is used
    // before the switch, after it, and again once the avatar has been reopened.
    const auto activePill = [&] {
        const auto *pill = walk.find("automationActive");
        return pill && pill->isVisible();
    };
    EXPECT_FALSE(activePill());
    walk.click("automationToggle");
    // Asks the recorded messages instead of the screen, so the check holds even if the snack bar
    // has already gone by the time of the poll.
    ASSERT_TRUE(walk.waitFor([&] { return messages.saw("Automation enabled. Choose what to auto-generate below."); }, 20s))
        << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor(activePill, 10s));
    EXPECT_TRUE(walk.showsText("Disable Automation"));
    EXPECT_TRUE(walk.showsText("Nova Walker will create content daily based on your settings below."));
    {
        CloudAdmin subscriptions(*AppCloud::db());
        // The record is kept per person, under the signed-in user's id, with one list entry per
        // avatar. A single entry is expected because the walk switched on automation for one
        // avatar.
        const auto entries = subscriptions.read(QStringLiteral("avatar_automation_subscriptions/") + SignedInUser::uid());
        ASSERT_TRUE(entries) << "the server keeps the switch";
        const auto list = entries->value(QStringLiteral("automationAvatars")).toArray();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].toMap().value(QStringLiteral("isActive")), platform::cloud::CloudValue(true));
    }
    walk.scrollTo(walk.wait("avatarDetailAds"));
    EXPECT_TRUE(walk.showsText("Connect and manage ad accounts on"));
    // The snack bar leaves on its own and uncovers the ads row.
    EXPECT_TRUE(walk.waitFor([&] { return !walk.showsText("Automation enabled. Choose what to auto-generate below."); }, 15s));
    walk.shot("v04g-automation-on-and-ads-row");
    AppThemeService &editorTheme = AppThemeService::fromRegistry();
    const int editorBrightness = editorTheme.brightnessModeIndex();
    // Index 0 is chosen when the app is light and 1 otherwise, so the second picture has the
    // opposite look. The index saved before is put back afterwards, which leaves the person's
    // setting as it was for the rest of the walk.
    editorTheme.setBrightnessModeIndex(editorTheme.isLightMode() ? 0 : 1);
    walk.shot("v04d-inspiration-other-brightness");
    editorTheme.setBrightnessModeIndex(editorBrightness);
    walk.click("avatarDetailSave");
    ASSERT_TRUE(walk.waitFor([&] { return messages.saw("Avatar updated successfully!"); }, 30s))
        << walk.screen().toStdString() << "\n  messages: " << messages.all().toStdString();
    ASSERT_TRUE(walk.wait("avatarsList", 30s));
    {
        CloudAdmin stored(*AppCloud::db());
        QString sample;
        for (const auto &[path, data] : stored.dump(QStringLiteral("avatars")))
            if (data.value(QStringLiteral("name")).toString() == u"Nova Walker") sample = data.value(QStringLiteral("voice_sample")).toString();
        EXPECT_TRUE(sample.contains(QStringLiteral("voice_samples"))) << "the save stored the sample: " << sample.toStdString();
    }

    // Opened again, the avatar shows the automation the server keeps for it.
    ASSERT_TRUE(walk.waitFor([&] { return tileCount(walk) == 2; }, 20s));
    walk.click("avatarTileEdit_1");
    ASSERT_TRUE(walk.wait("avatarDetailScreen"));
    if (QQuickItem *page = walk.wait("avatarDetailScroll"))
        page->setProperty("contentY", std::max(0.0, page->property("contentHeight").toReal() - page->height()));
    EXPECT_TRUE(walk.waitFor(activePill, 20s)) << walk.screen().toStdString();
    walk.click("avatarDetailBack");
    ASSERT_TRUE(walk.wait("avatarsList", 30s));

    // Back to the first avatar with a tap.
    ASSERT_TRUE(walk.waitFor([&] { return tileCount(walk) == 2; }, 20s));
    walk.click("avatarTileName_0");
    ASSERT_TRUE(walk.waitFor([&] { return messages.saw("Avatar selected successfully"); }, 30s)) << walk.screen().toStdString();
    // Both tiles are checked, so that the mark has moved and not just been added to a second tile.
    EXPECT_TRUE(walk.find("avatarTileCheck_0"));
    EXPECT_FALSE(walk.find("avatarTileCheck_1"));
    walk.shot("v05-switched");
    // The walk makes no file requests after this point. The pointer is withdrawn here, while the
    // local picker still exists.
    platform::Pickers::setCurrent(nullptr);

    // Another person's avatar, as their own sign-up left it; its profile's chat action opens
    // the chat with it.
    namespace cloud = platform::cloud;
    // Reads and writes the database directly, past the screens. It plays the other person's side
    // of the story and, until the end of the walk, checks what the app has stored.
    CloudAdmin admin(*AppCloud::db());
    admin.set(QStringLiteral("avatars/orla-paints"),
              cloud::CloudMap::fromJson(Json{{"name", "Orla"}, {"userId", "second-person"}, {"description", "Paints harbours at dawn."},
                                             {"imageUrl", QUrl::fromLocalFile(picture).toString().toStdString()}}));
    // Repeats the fields of the record just written and adds the id, which the record itself
    // carries only in its path.
    const QVariantMap orla{{QStringLiteral("id"), QStringLiteral("orla-paints")},
                           {QStringLiteral("name"), QStringLiteral("Orla")},
                           {QStringLiteral("imageUrl"), QUrl::fromLocalFile(picture).toString()},
                           {QStringLiteral("userId"), QStringLiteral("second-person")},
                           {QStringLiteral("description"), QStringLiteral("Paints harbours at dawn.")}};
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/chat"),
                                                                 QVariantMap{{QStringLiteral("avatar"), orla},
                                                                             {QStringLiteral("startWithAvatar"), true},
                                                                             {QStringLiteral("isAvatarMode"), true}}),
                            QStringLiteral("walk"));
    ASSERT_TRUE(walk.wait("schatScreen", 20s));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("This is the very beginning of your conversation."); }, 30s))
        << walk.screen().toStdString();
    // The tap above made the first avatar current again, so that is the one the chat has to speak
    // as.
    EXPECT_TRUE(walk.showsText("You as Nova")) << walk.screen().toStdString();
    EXPECT_TRUE(walk.waitFor([&] { return crumbIs(walk, "Orla"); }, 10s)) << "the title bar names the chat, not the page under it";
    const auto *field = walk.find("chatCosmicField");
    ASSERT_TRUE(field) << "the rising lights sit behind the chat";
    // Finding the item shows only that it exists; a count above zero shows that it has really
    // painted.
    EXPECT_TRUE(walk.waitFor([&] { return field->property("drawn").toInt() > 0; }, 10s)) << "and they are drawn";
    walk.shot("v06-chat-start");

    walk.type("chatComposerField", "Hello Orla! Which harbour today?");
    walk.click("chatSend");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Hello Orla! Which harbour today?"); }, 20s)) << walk.screen().toStdString();

    // The server stored it in the shared conversation, under the id the screen gave it.
    QString conversationPath;
    // A message lies at conversations/<id>/messages/<id>, which has three slashes, while the
    // conversation itself has one. From conversations/c1/messages/m1 the first two sections give
    // conversations/c1, which the reply and the read cursor below are written to.
    ASSERT_TRUE(walk.waitFor([&] {
        for (const auto &[path, data] : admin.dump(QStringLiteral("conversations")))
            if (path.count(u'/') == 3 && data.value(QStringLiteral("content")).toString() == u"Hello Orla! Which harbour today?")
                conversationPath = path.section(u'/', 0, 1);
        return !conversationPath.isEmpty();
    }, 20s)) << "the message never reached the conversation";

    // Orla's person answers and reads it; the answer shows live and the tick turns double.
    admin.set(conversationPath + QStringLiteral("/messages/orla-1"),
              cloud::CloudMap{{QStringLiteral("content"), QStringLiteral("The old one by the lighthouse.")},
                              {QStringLiteral("senderUserId"), QStringLiteral("second-person")},
                              {QStringLiteral("senderAvatarId"), QStringLiteral("orla-paints")},
                              {QStringLiteral("senderAvatarName"), QStringLiteral("Orla")},
                              {QStringLiteral("createdAt"), cloud::CloudValue(platform::now())}});
    // Merged, not set, because the conversation record already holds what the app wrote there. The
    // cursor's time is taken after both messages exist, so it covers the person's own message as
    // read.
    admin.merge(conversationPath, cloud::CloudMap{{QStringLiteral("readCursors"),
                                                   cloud::CloudMap{{QStringLiteral("second-person"), cloud::CloudValue(platform::now())}}}});
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("The old one by the lighthouse."); }, 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Today"));
    EXPECT_TRUE(walk.findPrefix("chatMessage_orla-1"));
    EXPECT_TRUE(walk.showsText("Paints harbours at dawn.")) << "the intro card shows who Orla is";
    walk.shot("v07-chat-reply");
    {
        AppThemeService &look = AppThemeService::fromRegistry();
        const int was = look.brightnessModeIndex();
        look.setBrightnessModeIndex(look.isLightMode() ? 0 : 1);
        walk.shot("v07c-chat-reply-other-brightness");
        look.setBrightnessModeIndex(was);
    }

    // Orla's picture in the bar opens her profile.
    walk.click("chatOtherPicture");
    ASSERT_TRUE(walk.waitFor([&] {
        const auto *top = platform::Navigator::instance().top();
        return top && top->name == QStringLiteral("/profile");
    }, 20s)) << walk.screen().toStdString();
    // Copied out before back() takes the page, and its arguments with it, off the stack. The wait
    // above has already shown that there is a top page.
    const QVariantMap profileArguments = platform::Navigator::instance().top()->arguments.toMap();
    EXPECT_EQ(profileArguments.value(QStringLiteral("userId")).toString(), QStringLiteral("second-person"));
    EXPECT_EQ(profileArguments.value(QStringLiteral("avatarId")).toString(), QStringLiteral("orla-paints"));
    platform::Navigator::instance().back();
    ASSERT_TRUE(walk.wait("schatScreen", 20s));

    // Her profile opened from a page that names nothing, as the feed's author link opens it:
    // the title bar names Orla, not the page underneath.
    platform::Navigator::instance().back();
    // The chat has to be gone first: its own title was also "Orla", and a leftover crumb could
    // satisfy the check on the profile's title.
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("schatScreen") == nullptr; }, 20s));
    // Just the two ids are passed, without a name, so "Orla" in the title bar can only come from
    // the stored avatar.
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/profile"),
                                                                 QVariantMap{{QStringLiteral("userId"), QStringLiteral("second-person")},
                                                                             {QStringLiteral("avatarId"), QStringLiteral("orla-paints")}}),
                            QStringLiteral("walk"));
    ASSERT_TRUE(walk.wait("profileScreen", 20s));
    EXPECT_TRUE(walk.waitFor([&] { return crumbIs(walk, "Orla"); }, 20s)) << "the title bar names the profile";
    walk.shot("v07b-profile-named");
    platform::Navigator::instance().back();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("profileScreen") == nullptr; }, 20s));

    // The library: Orla's person made a public character and a scene. Explore has no shelves
    // in this build, so the walk opens the library as their "More" would.
    admin.set(QStringLiteral("characters/lighthouse-keeper"),
              cloud::CloudMap::fromJson(Json{{"name", "The Lighthouse Keeper"}, {"tagline", "Keeps the lamp lit through every storm."},
                                             {"isPublic", true}, {"creator_id", "second-person_orla-paints"}, {"interaction_count", 12},
                                             {"likes", 3}, {"creation_timestamp", "2026-12-01T08:00:00Z"}}));
    // The scene is written without a likes field, so the first like given further down must leave
    // exactly 1.
    admin.set(QStringLiteral("scenarios/harbour-dawn"),
              cloud::CloudMap::fromJson(Json{{"title", "Harbour at Dawn"}, {"description", "Boats come in with the first light."},
                                             {"tags", {"Slice of life"}}, {"isPublic", true}, {"creator_id", "second-person_orla-paints"},
                                             {"creation_timestamp", "2026-12-02T08:00:00Z"}}));
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/characters-scenarios"),
                                                                 QVariantMap{{QStringLiteral("initialTab"), 0}}),
                            QStringLiteral("walk"));
    ASSERT_TRUE(walk.wait("charactersScenariosLibraryView", 20s));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("The Lighthouse Keeper"); }, 30s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Featured"));
    // The item is looked up anew on each poll, because the card may be rebuilt while its data
    // arrives. The record names its creator as second-person_orla-paints, the person's id and the
    // avatar's id joined by an underscore; the badge has to turn that into the avatar's name.
    EXPECT_TRUE(walk.waitFor([&] {
        QQuickItem *author = walk.find("libraryAuthorBadge");
        return author && author->property("text").toString() == QLatin1String("Orla");
    }, 10s)) << "the large card names the avatar that made it, by its name";
    walk.shot("v08-library-characters");
    AppThemeService &theme = AppThemeService::fromRegistry();
    // Read once and used for every later switch in this test, so each pair of pictures ends in the
    // same brightness the library was opened with.
    const int brightness = theme.brightnessModeIndex();
    theme.setBrightnessModeIndex(theme.isLightMode() ? 0 : 1);
    walk.shot("v08b-library-characters-other-brightness");
    theme.setBrightnessModeIndex(brightness);

    walk.click("libraryTabScenes");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Harbour at Dawn"); }, 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Slice of life")) << "the large scene card shows its first tag";
    walk.shot("v09-library-scenes");

    walk.click("librarySearchToggle");
    // The word occurs in neither the title, the description nor the tag of the one scene stored
    // here, so the search must come up empty. The same toggle that opened the field then closes it
    // and has to drop the query as well.
    walk.type("librarySearchField", "zebra");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("No scenes match your search"); }, 20s)) << walk.screen().toStdString();
    walk.click("librarySearchToggle");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Harbour at Dawn"); }, 20s)) << "closing the search brings the scenes back";
    theme.setBrightnessModeIndex(theme.isLightMode() ? 0 : 1);
    walk.shot("v09b-library-scenes-other-brightness");
    theme.setBrightnessModeIndex(brightness);

    // The library's plus: the create menu, with a current avatar.
    walk.click("libraryCreate");
    ASSERT_TRUE(walk.wait("createOptionsSheet", 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Design a new AI companion"));
    walk.shot("v09c-library-create-menu");
    platform::Navigator::instance().back();
    // The next click lands on a card under the menu, so the menu must be gone before it.
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("createOptionsSheet"); }, 20s));

    // A card opens the scene's detail sheet; its heart likes it there and Play starts the story.
    walk.click("libraryLargeCard");
    ASSERT_TRUE(walk.wait("detailDrawer", 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("THEMES"); }, 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Boats come in with the first light."));
    walk.click("detailDrawerLike");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("You liked this scene!"); }, 20s)) << walk.screen().toStdString();
    // Read from the database, so the like is shown to be stored and not just drawn. The record had
    // no likes before: 0 + 1 = 1.
    EXPECT_EQ(admin.read(QStringLiteral("scenarios/harbour-dawn"))->value(QStringLiteral("likes")).toInt(), 1);
    walk.shot("v10-scene-detail");
    theme.setBrightnessModeIndex(theme.isLightMode() ? 0 : 1);
    walk.shot("v10b-scene-detail-other-brightness");
    theme.setBrightnessModeIndex(brightness);
    walk.click("detailDrawerPlay");
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("detailDrawer"); }, 20s)) << "Play closes the sheet";
    ASSERT_TRUE(walk.waitFor([&] {
        const auto *top = platform::Navigator::instance().top();
        return top && top->name == QStringLiteral("/scenario/harbour-dawn");
    }, 20s)) << "Play opens the scene's story";

    // A character of the person's own: its detail sheet offers Edit, and the dialog saves a new
    // tagline through the story service.
    const QString uid = SignedInUser::uid();
    // The creator id starts with the signed-in user's id, which is what makes the character the
    // person's own. The opening line is stored as "greeting" and there is no "ai_message"; the
    // check after the save relies on that.
    admin.set(QStringLiteral("characters/tide-reader"),
              cloud::CloudMap::fromJson(Json{{"id", "tide-reader"}, {"name", "The Tide Reader"}, {"tagline", "Reads the sea."},
                                             {"greeting", "The tide is turning."}, {"traits", {"patient"}}, {"isPublic", false},
                                             {"creator_id", (uid + "_nova").toStdString()}}));
    // This card deliberately carries less than the record: no greeting and no traits. The trait
    // chip in the dialog can therefore only come from the stored character, and waiting for it
    // makes sure the record has been loaded before anything is edited.
    auto own = std::make_shared<CharacterCard>(CharacterCard::fromJson(
        Json{{"id", "tide-reader"}, {"name", "The Tide Reader"}, {"tagline", "Reads the sea."}, {"creator_id", (uid + "_nova").toStdString()}}));
    CharacterScenarioDetailDrawerState::open(own, {});
    ASSERT_TRUE(walk.wait("detailDrawerEdit", 20s)) << walk.screen().toStdString();
    walk.click("detailDrawerEdit");
    ASSERT_TRUE(walk.wait("storyEditDialog", 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("storyEditChip_traits"); }, 20s)) << "the stored trait shows";
    walk.shot("v11-edit-character");
    theme.setBrightnessModeIndex(theme.isLightMode() ? 0 : 1);
    walk.shot("v11b-edit-character-other-brightness");
    theme.setBrightnessModeIndex(brightness);
    // The text is added after what the field holds, hence the leading space: "Reads the sea."
    // becomes "Reads the sea. And the stars.", the value expected in the record.
    walk.type("storyEditText_tagline", " And the stars.");
    // The buttons end the scrolling panel.
    QQuickItem *panel = walk.find("storyEditScroll");
    ASSERT_TRUE(panel);
    panel->setProperty("contentY", panel->property("contentHeight").toReal() - panel->height());
    // Lets the event loop run after the jump to the end, so the buttons are in their new place
    // when the click position is worked out.
    QTest::qWait(100);
    walk.click("storyEditSave");
    ASSERT_TRUE(walk.waitFor([&] { return messages.saw("Character updated successfully"); }, 30s)) << walk.screen().toStdString();
    EXPECT_FALSE(walk.find("storyEditDialog"));
    const auto saved = admin.read(QStringLiteral("characters/tide-reader"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value(QStringLiteral("tagline")).toString(), "Reads the sea. And the stars.");
    // The record began with "greeting" alone, so this shows that the dialog read the old field and
    // that saving wrote its text under "ai_message".
    EXPECT_EQ(saved->value(QStringLiteral("ai_message")).toString(), "The tide is turning.") << "the greeting was the intro";

    // The home hub: in public mode the server recommends Orla's character and scene. The
    // character's sheet, opened without actions, stays until it is closed.
    platform::Navigator::instance().back();
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("detailDrawer"); }, 20s));
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/chat-home")), QStringLiteral("walk"));
    ASSERT_TRUE(walk.wait("chatPageWidgets", 20s));
    // The item names end in the record ids chosen above. Both have to be there in the same poll,
    // so a hub that has loaded just one of its two rows does not pass.
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("hubCharacter_lighthouse-keeper") && walk.find("scenarioCard_harbour-dawn"); }, 30s))
        << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Keeps the lamp lit through every storm.")) << "the row shows the tagline";
    EXPECT_TRUE(walk.showsText("Ask anything.."));
    // A first login with nothing written yet: the hub points at the bottom bar's journal
    // button, everything else dimmed; its tap opens the journal once.
    ASSERT_TRUE(walk.wait("journalShowcaseKey", 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("journalTourTarget") && walk.find("journalTourTarget")->isVisible(); }, 20s));
    // Gives running animations time to finish before the picture is taken; no assertion depends on
    // this pause.
    QTest::qWait(300);
    walk.shot("v12-hub-public-journal-tour");
    theme.setBrightnessModeIndex(theme.isLightMode() ? 0 : 1);
    QTest::qWait(300);
    walk.shot("v12b-hub-public-journal-tour-other-brightness");
    theme.setBrightnessModeIndex(brightness);
    walk.click("journalTourTarget");
    ASSERT_TRUE(walk.waitFor([&] { return walk.route() == "/journal"; }, 20s)) << walk.screen().toStdString();
    // The default is false, so a flag that was never written fails here too. This flag marks the
    // pointer as shown, and the return to the hub below checks that it does not come up a second
    // time.
    EXPECT_TRUE(platform::prefs::KvBox::instance().getBool(QStringLiteral("journal_button_showcased"), false));
    platform::Navigator::instance().back();
    ASSERT_TRUE(walk.waitFor([&] { return walk.route() == "/chat-home" && !walk.find("journalShowcaseKey"); }, 20s))
        << walk.screen().toStdString();
    walk.shot("v12c-hub-public");

    // "+" with a current avatar: the create menu.
    walk.click("hubCreate");
    ASSERT_TRUE(walk.wait("createOptionsSheet", 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Design a new AI companion"));
    walk.shot("v13-hub-create-menu");
    platform::Navigator::instance().back();
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("createOptionsSheet"); }, 20s));

    // Private mode: the person's own creations only.
    walk.click("hubModePrivate");
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("hubCharacter_lighthouse-keeper") && !walk.find("scenarioCard_harbour-dawn"); }, 20s))
        << "the switch drops the recommended records";
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Create Your Scenes to Start"); }, 30s)) << walk.screen().toStdString();
    walk.shot("v14-hub-private");
    walk.click("hubModePublic");
    // Going back to public mode fetches the recommendations again, and the next step clicks this
    // very card.
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("hubCharacter_lighthouse-keeper"); }, 30s)) << walk.screen().toStdString();

    // A character card opens its sheet; Talk checks the avatar and opens the story.
    walk.click("hubCharacter_lighthouse-keeper");
    ASSERT_TRUE(walk.wait("detailDrawer", 20s)) << walk.screen().toStdString();
    walk.click("detailDrawerPlay");
    ASSERT_TRUE(walk.waitFor([&] {
        const auto *top = platform::Navigator::instance().top();
        return top && top->name == QStringLiteral("/character/lighthouse-keeper");
    }, 20s)) << "Talk opens the character's story";

    // A character of the person's own, from the hub's create menu: the creation sheet, ideas
    // from a journal that has no entries yet, an example, and Create through the model.
    platform::Navigator::instance().back();
    // Both the story and the sheet it was started from must be out of the way, as either could
    // cover the hub's create button.
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("hubCreate") && !walk.find("detailDrawer"); }, 20s)) << walk.screen().toStdString();
    walk.click("hubCreate");
    ASSERT_TRUE(walk.wait("createCharacterEntry", 20s)) << walk.screen().toStdString();
    QTest::qWait(300);
    {
        // Toasts rise over the middle of the bottom edge: tap the entry at its title.
        QQuickItem *entry = walk.find("createCharacterEntry");
        ASSERT_TRUE(entry);
        QTest::mouseClick(app.window, Qt::LeftButton, Qt::NoModifier, entry->mapToScene(QPointF(80, entry->height() / 2)).toPoint());
    }
    ASSERT_TRUE(walk.wait("storyCreateSheet", 20s)) << walk.screen().toStdString();
    EXPECT_FALSE(walk.find("searchAgentSheet")) << "the entry's tap does not reach the agent input under the menu";
    EXPECT_TRUE(walk.showsText("New character"));
    EXPECT_TRUE(walk.showsText("Only you can see and play it. Your stories are always private either way."));
    walk.click("storyCreateJournal");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("No story entries found. Please add some story entries first."); }, 30s))
        << walk.screen().toStdString();
    walk.click("storyCreateExample5");
    // The example fills in the description. This exact sentence is used again below, to recognise
    // the character's request to the model and to check what was stored.
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("storyCreateDescription")->property("text").toString()
                                          == "A monk who answers questions with questions"; }, 10s));
    walk.shot("v15-create-character");
    theme.setBrightnessModeIndex(theme.isLightMode() ? 0 : 1);
    walk.shot("v15b-create-character-other-brightness");
    theme.setBrightnessModeIndex(brightness);

    int written = 0;
    // Counts the character's own calls: other prompts of the app (openers, look-ins) may reach
    // the endpoint meanwhile.
    endpoint.provider().completions().handle([&written](const RecordedRequest &request) {
        // Only requests that carry the chosen description are counted, though whichever request
        // comes in gets the same reply.
        if (request.body.contains("A monk who answers questions with questions")) ++written;
        const Json character{{"name", "Brother Quill"}, {"tagline", "Answers with a question"}, {"ai_message", "What brings you up the mountain?"},
                             {"description", "A quiet monk who turns every question back to the asker."}, {"traits", {"patient", "wry"}}};
        // The character is turned into a string first, because a chat completion carries the
        // model's answer as text. The app has to parse that text back into a character.
        return FakeReply::jsonValue(200, {{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", character.dump()}}},
                                                        {"finish_reason", "stop"}}}}});
    });
    {
        // The journal's toast still covers the button's middle.
        QQuickItem *create = walk.find("storyCreateButton");
        ASSERT_TRUE(create);
        QTest::mouseClick(app.window, Qt::LeftButton, Qt::NoModifier, create->mapToScene(QPointF(60, create->height() / 2)).toPoint());
    }
    QString route;
    // The route is kept outside the lambda because the new character's id is cut from it
    // afterwards. With no top page it becomes empty and fails the prefix test; the keeper's route
    // is ruled out because that story was opened earlier in the walk.
    ASSERT_TRUE(walk.waitFor([&] {
        const auto *top = platform::Navigator::instance().top();
        route = top ? top->name : QString();
        return route.startsWith(QStringLiteral("/character/")) && route != QStringLiteral("/character/lighthouse-keeper");
    }, 60s)) << walk.screen().toStdString();
    EXPECT_FALSE(walk.find("storyCreateSheet")) << "the sheet closes when the story opens";
    // One press of Create must lead to one call for this character; a repeated request would make
    // it 2.
    EXPECT_EQ(written, 1);
    // The prefix "/character/" has 11 characters, so "/character/abc" gives "abc", the id of the
    // new record.
    const auto made = admin.read(QStringLiteral("characters/") + route.mid(QStringLiteral("/character/").size()));
    ASSERT_TRUE(made) << route.toStdString();
    EXPECT_EQ(made->value(QStringLiteral("name")).toString(), "Brother Quill");
    // The person's own sentence is kept apart from the description the model wrote, so neither
    // replaces the other.
    EXPECT_EQ(made->value(QStringLiteral("user_description")).toString(), "A monk who answers questions with questions");
    // The walk left the sheet on its private choice, the one whose explanation was checked above.
    EXPECT_FALSE(made->value(QStringLiteral("isPublic")).toBool());
    EXPECT_TRUE(made->value(QStringLiteral("creator_id")).toString().startsWith(uid + QLatin1Char('_')));

    // The companion's "Sense my day" in the notification settings: this computer has no health
    // data, so the switch stays off and cannot move.
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/notification-history")), QStringLiteral("walk"));
    // The header is pressed before the row is looked for, since the row belongs to the settings
    // under it.
    walk.click(walk.wait("companionSettingsHeader", 20s));
    walk.scrollTo(walk.wait("senseMyDay", 20s));
    walk.click("senseMyDay");
    ASSERT_TRUE(walk.wait("contextSenseSheet", 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.waitFor([&] { return walk.showsText("Health data isn't available on this device."); }, 10s));
    EXPECT_TRUE(walk.showsText("Help your companion sense your day"));
    QQuickItem *senseSwitch = walk.find("contextSenseSwitch");
    ASSERT_TRUE(senseSwitch);
    EXPECT_FALSE(senseSwitch->property("checked").toBool());
    // The switch must be both off and unable to move. The click below then tries it for real, as a
    // property alone does not show how the control reacts.
    EXPECT_FALSE(senseSwitch->property("interactive").toBool());
    EXPECT_EQ(senseSwitch->property("onColor").value<QColor>(), QColor("#8B7CF6")) << "the sheet's violet, not the kit accent";
    walk.click(senseSwitch);
    EXPECT_FALSE(senseSwitch->property("checked").toBool()) << "a tap changes nothing";
    // The journal's toast from before leaves on its own and uncovers the row.
    EXPECT_TRUE(walk.waitFor([&] { return !walk.showsText("No story entries found."); }, 15s));
    walk.shot("v16-context-sense");
    theme.setBrightnessModeIndex(theme.isLightMode() ? 0 : 1);
    walk.shot("v16b-context-sense-other-brightness");
    theme.setBrightnessModeIndex(brightness);
    platform::Navigator::instance().back();
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("contextSenseSheet"); }, 20s));

    // The assistant chat without an avatar: the mode pill, and a message that shows at once and
    // is answered by the hint to pick a character or a scene.
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/chat")), QStringLiteral("walk"));
    ASSERT_TRUE(walk.wait("chatModePill", 20s)) << walk.screen().toStdString();
    // The pill is checked for visibility along with its text, because the wait above proves only
    // that the item exists.
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("chatModePill")->isVisible() && walk.showsText("Public Mode"); }, 20s))
        << walk.screen().toStdString();
    // Passes when the button is missing as well as when it is hidden; the short circuit keeps a
    // null item from being read.
    EXPECT_FALSE(walk.find("chatAttach") && walk.find("chatAttach")->isVisible()) << "no attachments here";
    EXPECT_TRUE(walk.waitFor([&] { return crumbIs(walk, "Chat"); }, 10s)) << "the title bar names the chat, not the page under it";
    walk.type("chatComposerField", "What should I write about today?");
    walk.click("chatSend");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("What should I write about today?"); }, 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("No Chat Selected"); }, 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Please select a character or scene to chat with."));
    walk.shot("v17-assistant-chat");
    theme.setBrightnessModeIndex(theme.isLightMode() ? 0 : 1);
    QTest::qWait(300);
    walk.shot("v17b-assistant-chat-other-brightness");
    theme.setBrightnessModeIndex(brightness);
    walk.click("chatModePill");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Private Mode"); }, 20s)) << walk.screen().toStdString();
    // The default here is true, so a preference that was never saved would fail. The tap must
    // really have written false.
    EXPECT_FALSE(platform::prefs::Prefs::instance().getBool(QStringLiteral("chat_mode_is_public"), true));
    // The hint leaves on its own and uncovers the person's bubble.
    ASSERT_TRUE(walk.waitFor([&] { return !walk.showsText("No Chat Selected"); }, 15s));
    EXPECT_TRUE(walk.showsText("What should I write about today?"));
    QTest::qWait(300);
    walk.shot("v17c-assistant-chat-private");
    // Tapped once more to bring the saved mode back to public, which also shows that the pill
    // switches in both directions.
    walk.click("chatModePill");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Public Mode"); }, 20s));
    platform::Navigator::instance().back();
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("schatScreen"); }, 20s));
}

} // namespace
