/*
 * Puts the desktop shell into two states, the palette open over the journal and the agent page
 * with stored conversations, and renders the gallery page in each. The callback given to
 * renderGalleryBoth arranges the state through shared instances (shell controller, palette,
 * sidebar, conversation cache), then checks by object name that the expected items are there.
 */
#include <gtest/gtest.h>

#include <QQuickItem>

#include "shell/command_palette.h"
#include "shell/shell_controller.h"
#include "features/agent_chat/page/desktop_agent_sidebar.h"
#include "fake_signed_in_user.h"
#include "gallery.h"
#include "platform/time/clock.h"
#include "qml_harness.h"
#include "services/chat/agent_chat_storage_service.h"

using namespace qh;

namespace {

// The age is turned into microseconds at 60,000,000 a minute, so 90 minutes is 5,400,000,000,
// beyond 32 bits; hence the qint64 parameter. Ages count back from now, so the list looks equally
// recent on any day.
AgentChatConversation galleryThread(const QString &id, const QString &title, qint64 minutesAgo,
                                    std::optional<QString> surface = std::nullopt) {
    AgentChatConversation c;
    c.id = id;
    c.title = title;
    c.updatedAt = platform::Timestamp::fromMicros(platform::now().micros() - minutesAgo * 60'000'000);
    c.createdAt = c.updatedAt;
    c.surface = surface;
    return c;
}

} // namespace

TEST(ShellGallery, JournalWithThePaletteOpen) {
    auto &shell = DesktopShellController::ensureRegistered();
    test::renderGalleryBoth(test::testQmlPage("shell", "ShellGallery.qml"), "shell-palette", {},
                            [&](test::QmlHarness &h) {
                                shell.go(ZqDest::journal);
                                ZqCommandPalette::instance().show();
                                ZqCommandPalette::instance().move(1);
                                h.waitForFrames(3);
                                EXPECT_TRUE(h.find<QQuickItem>("commandPalette"));
                            });
    // The palette is a shared instance that the harness does not own, so it is closed here for
    // whatever runs next.
    ZqCommandPalette::instance().close();
}

TEST(ShellGallery, AgentPageListsTheStoredThreads) {
    test::FakeSignedInUser user;
    user.signIn("gallery-user");
    // Ages of 3 minutes, 90 minutes, 26 hours and 9 days; t2 has no title and t3 alone carries a
    // surface.
    const QList<AgentChatConversation> threads{
        galleryThread("t1", "Plan the weekend trip", 3), galleryThread("t2", "", 90),
        galleryThread("t3", "Sort the board", 60 * 26, QString("board")),
        galleryThread("t4", "Draft the newsletter", 60 * 24 * 9)};
    auto &shell = DesktopShellController::ensureRegistered();
    DesktopAgentSidebar::instance().setVisible(true);
    shell.go(ZqDest::agent);
    test::renderGalleryBoth(test::testQmlPage("shell", "ShellGallery.qml"), "shell-agent", {},
                            [&](test::QmlHarness &h) {
                                // The page reads the cached list first; the cloud sync that
                                // follows (an empty cloud here) empties it again.
                                AgentChatStorageService::replaceCache("gallery-user", threads);
                                shell.onWindowWidth(1100);  // compact: the context rail stays hidden
                                // Stops at the first frame that has t4, the last entry, and gives
                                // up after 20 so that a missing row fails below instead of
                                // hanging.
                                for (int i = 0; i < 20 && !h.find<QObject>("agentThread_t4"); ++i) h.waitForFrames(1);
                                EXPECT_TRUE(h.find<QObject>("agentThread_t1"));
                                EXPECT_TRUE(h.find<QObject>("agentThread_t4"));
                            });
}
