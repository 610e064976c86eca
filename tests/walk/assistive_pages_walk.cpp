// Pages a new person meets by the keyboard alone, as a screen reader reads them: Videos, Feed
// and Explore say what a load found when it is nothing, on arrival and again after Refresh;
// Explore's library of characters and scenes opens with the keyboard on the list it shows, and
// a new character's "who can play it" says which is chosen, and the story it opens takes the
// keyboard where the person answers and says when a turn fails;
// Messages' "New message" is a named dialog that holds the keyboard and says why it is empty;
// Recordings' Audio and Video say which of the two shows; and the Music Studio page has a
// title and is left by Escape as by its Back.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "assistive.h"
#include "fake_model_provider.h"
#include "platform/json_fields.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/announcer.h"
#include "platform/registry/navigator.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// The model makes the character asked for and fails every story turn: the story opens, then
// stops with its notice.
FakeReply characterOrFailure(const RecordedRequest &request) {
    const Json body = request.json();
    const Json *found = json::member(body, "messages");
    const QString system = found && found->is_array() && !found->empty() ? json::string(found->front(), "content") : QString();
    if (!system.startsWith(QStringLiteral("You design a new character"))) return FakeModelProvider::serverError();
    const Json character{{"name", "Keeper Rowan"}, {"tagline", "Counts every ship"}, {"ai_message", "Another ship at dusk."},
                         {"appearance", "A weathered coat"}, {"description", "A lighthouse keeper who counts ships."},
                         {"backstory", "Forty years on the rock."}, {"speaking_style", "Slow and plain"}, {"traits", {"patient"}},
                         {"quirks", {"counts aloud"}}, {"goals", {"miss none"}}, {"dislikes", {"fog"}}, {"tags", {"sea"}}};
    return FakeReply::jsonValue(200, Json{{"choices", {{{"index", 0},
                                                        {"message", {{"role", "assistant"}, {"content", character.dump()}}},
                                                        {"finish_reason", "stop"}}}}});
}

// A page the rail has no row for, by its name in Ctrl+K's list.
void openByPalette(Walk &walk, QQuickWindow *window, const char *query, const char *row, const char *screen) {
    QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *field = walk.find(QStringLiteral("paletteField"));
        return field && field->isAncestorOf(window->activeFocusItem());
    }, 5s)) << "Ctrl+K opened no field; " << walk.screen().toStdString();
    for (const char *c = query; *c; ++c) QTest::keyClick(window, *c);
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QString::fromLatin1(row)); }, 5s)) << walk.screen().toStdString();
    // The list settles after the last key; a Return before that picks nothing.
    QTest::qWait(600);
    walk.key(Qt::Key_Return);
    ASSERT_TRUE(walk.waitFor([&] { QQuickItem *page = walk.find(QString::fromLatin1(screen)); return page && page->isVisible(); }, 20s))
        << query << " opened no " << screen << "; " << walk.screen().toStdString();
}

} // namespace

TEST(AssistivePagesWalk, MessagesRecordingsAndTheMusicStudioByKeys) {
    const QString home = TempHome::current()->path();
    ASSERT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "the walk starts from an empty home folder";
    QAccessible::setActive(true);
    ConfiguredModelEndpoint endpoint;
    endpoint.provider().completions().handle(characterOrFailure);
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    QQuickWindow *window = app.window;
    Walk walk(window);
    Assistive tree(window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("pages@example.com"));
    if (HasFatalFailure()) return;

    // Videos, Feed and Explore: nothing made here yet, said on arrival and again after Refresh with
    // the keyboard on it.
    QStringList said;
    QObject::connect(&platform::Navigator::instance().announcer(), &platform::Announcer::said, window, [&](const QString &text) { said << text; });
    const auto heardAfterRefresh = [&](const QString &page, const QString &words) {
        said.clear();
        ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::PageTab, page)));
        EXPECT_TRUE(walk.waitFor([&] { return said.contains(words); }, 30s)) << page.toStdString() << " said: " << said.join(u" | ").toStdString();
        QAccessibleInterface *refresh = tree.wait(QAccessible::Button, QStringLiteral("Refresh"), 10s);
        ASSERT_TRUE(refresh && Assistive::focus(refresh)) << tree.tree().toStdString();
        said.clear();
        walk.key(Qt::Key_Return);
        EXPECT_TRUE(walk.waitFor([&] { return said.contains(words); }, 30s))
            << "Refresh on " << page.toStdString() << " said: " << said.join(u" | ").toStdString();
        EXPECT_EQ(window->activeFocusItem(), refresh->object()) << "the keyboard left Refresh on " << page.toStdString();
    };
    heardAfterRefresh(QStringLiteral("Videos"),
                      QStringLiteral("No recommendations loaded. Pull down to load, or tap the refresh icon in the top-right."));
    if (HasFatalFailure()) return;
    heardAfterRefresh(QStringLiteral("Feed"),
                      QStringLiteral("Welcome to your feed. Post something, or follow a few people and their posts will show up here."));
    if (HasFatalFailure()) return;
    heardAfterRefresh(QStringLiteral("Explore"),
                      QStringLiteral("Nothing to explore yet. Make a character or a scene to talk with, or write in your journal: Explore picks music, "
                                     "avatars and worlds from what you write."));
    if (HasFatalFailure()) return;

    // Explore's "Characters & scenes": the library opens with the keyboard on the list it
    // shows, heard as the chosen one of two.
    {
        QAccessibleInterface *library = tree.wait(QAccessible::Button, QStringLiteral("Characters & scenes"), 10s);
        ASSERT_TRUE(library && Assistive::focus(library)) << tree.tree().toStdString();
        walk.key(Qt::Key_Return);
        ASSERT_TRUE(walk.wait(QStringLiteral("charactersScenariosLibraryView"), 20s)) << walk.screen().toStdString();
        EXPECT_TRUE(walk.waitFor([&] { return Assistive::describe(tree.focused()).startsWith(QStringLiteral("RadioButton \"Characters\"")); }, 5s))
            << "the library opens with the keyboard on " << Assistive::describe(tree.focused()).toStdString();
        QAccessibleInterface *scenes = tree.find(QAccessible::RadioButton, QStringLiteral("Scenes"));
        EXPECT_TRUE(tree.focused() && tree.focused()->state().checked && scenes && !scenes->state().checked)
            << Assistive::describe(tree.focused()).toStdString() << " / " << Assistive::describe(scenes).toStdString();

        // A new character: who can play it is a choice of two, heard as chosen or not.
        QAccessibleInterface *create = tree.wait(QAccessible::Button, QStringLiteral("Create"), 10s);
        ASSERT_TRUE(create && Assistive::focus(create)) << tree.tree().toStdString();
        walk.key(Qt::Key_Return);
        ASSERT_TRUE(walk.waitFor([&] { return Assistive::describe(tree.focused()) == u"Button \"Create Character\""; }, 5s))
            << "the create menu opens on " << Assistive::describe(tree.focused()).toStdString();
        walk.key(Qt::Key_Return);
        ASSERT_TRUE(walk.wait(QStringLiteral("storyCreateSheet"), 20s)) << walk.screen().toStdString();
        QAccessibleInterface *onlyMe = tree.wait(QAccessible::RadioButton, QStringLiteral("Only me"), 10s);
        QAccessibleInterface *anyone = tree.find(QAccessible::RadioButton, QStringLiteral("Anyone"));
        ASSERT_TRUE(onlyMe && anyone) << "who can play it is no choice of two:\n" << tree.tree().toStdString();
        EXPECT_TRUE(onlyMe->state().checked && !anyone->state().checked);
        ASSERT_TRUE(tabTo(walk, tree, QStringLiteral("Anyone"), false, 20)) << Assistive::describe(tree.focused()).toStdString();
        walk.key(Qt::Key_Space);
        EXPECT_TRUE(walk.waitFor([&] { return anyone->state().checked && !onlyMe->state().checked; }, 5s))
            << Assistive::describe(onlyMe).toStdString() << " / " << Assistive::describe(anyone).toStdString();

        // Made: the story opens with the keyboard where the person answers, and a turn that
        // fails is said with the keyboard still there.
        QAccessibleInterface *description = tree.find(QAccessible::EditableText, QStringLiteral("Who are they?"), true);
        ASSERT_TRUE(description && Assistive::focus(description)) << tree.tree().toStdString();
        for (const QChar c : QStringLiteral("A lighthouse keeper who counts ships")) QTest::keyClick(window, c.toLatin1());
        said.clear();
        ASSERT_TRUE(tabTo(walk, tree, QStringLiteral("Create and start talking"), false, 20)) << Assistive::describe(tree.focused()).toStdString();
        walk.key(Qt::Key_Return);
        QQuickItem *input = nullptr;
        ASSERT_TRUE(walk.waitFor([&] { return (input = walk.find(QStringLiteral("storyInput"))) != nullptr && input->isVisible(); }, 30s))
            << "no story opened; said " << said.join(u" | ").toStdString() << "\n" << walk.screen().toStdString();
        EXPECT_TRUE(walk.waitFor([&] { return input->hasActiveFocus(); }, 5s))
            << "the story opens with the keyboard on " << Assistive::describe(tree.focused()).toStdString();
        QQuickItem *notice = nullptr;
        ASSERT_TRUE(walk.waitFor([&] { return (notice = walk.find(QStringLiteral("storyErrorText"))) && notice->isVisible(); }, 60s))
            << walk.screen().toStdString();
        const QString words = notice->property("text").toString();
        EXPECT_TRUE(walk.waitFor([&] { return said.contains(words); }, 5s)) << "the notice \"" << words.toStdString() << "\" is not said: "
                                                                              << said.join(u" | ").toStdString();
    }

    // Messages: nobody else here yet, and the dialog says so to whoever cannot see it.
    ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::PageTab, QStringLiteral("Messages"))));
    walk.settle(walk.wait(QStringLiteral("logView")));
    checkPopupFrom(walk, tree, [&] { return Assistive::focus(tree.wait(QAccessible::Button, QStringLiteral("New message"), 10s)); },
                   {.title = QStringLiteral("New message"), .what = "the new message's people", .inside = [&] {
                        QAccessibleInterface *dialog = nullptr;
                        EXPECT_TRUE(walk.waitFor([&] {
                            dialog = tree.find(QAccessible::Dialog, QStringLiteral("New message"));
                            return dialog && dialog->text(QAccessible::Description).contains(QStringLiteral("Nobody else has an avatar"));
                        }, 20s)) << "the dialog reads as " << Assistive::describe(dialog).toStdString();
                    }});
    if (HasFatalFailure()) return;

    // Recordings: two lists, one shown; the keyboard's choice is heard as the chosen one.
    openByPalette(walk, window, "record", "Recordings", "recordingsScreen");
    if (HasFatalFailure()) return;
    QAccessibleInterface *audio = tree.wait(QAccessible::RadioButton, QStringLiteral("Audio"), 10s);
    QAccessibleInterface *video = tree.find(QAccessible::RadioButton, QStringLiteral("Video"));
    ASSERT_TRUE(audio && video) << "Audio and Video are no choice of two:\n" << tree.tree().toStdString();
    EXPECT_TRUE(audio->state().checked && !video->state().checked);
    ASSERT_TRUE(Assistive::focus(video));
    walk.key(Qt::Key_Space);
    EXPECT_TRUE(walk.waitFor([&] { return video->state().checked && !audio->state().checked; }, 5s))
        << Assistive::describe(audio).toStdString() << " / " << Assistive::describe(video).toStdString();

    // The Music Studio page: its title is a heading, and Escape from its form leaves it.
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/music-studio")), QStringLiteral("[walk] music studio"));
    ASSERT_TRUE(walk.waitFor([&] { QQuickItem *page = walk.find(QStringLiteral("musicStudioScreen")); return page && page->isVisible(); }, 20s))
        << walk.screen().toStdString();
    EXPECT_TRUE(tree.wait(QAccessible::Heading, QStringLiteral("Music Studio"), 5s)) << tree.tree().toStdString();
    QQuickItem *studio = walk.find(QStringLiteral("musicStudioScreen"));
    ASSERT_TRUE(walk.waitFor([&] { return studio && studio->isAncestorOf(window->activeFocusItem()); }, 5s))
        << "the page opens with the keyboard on " << Assistive::describe(tree.focused()).toStdString();
    walk.key(Qt::Key_Escape);
    EXPECT_TRUE(walk.waitFor([&] { QQuickItem *page = walk.find(QStringLiteral("musicStudioScreen")); return !page || !page->isVisible(); }, 10s))
        << "Escape leaves the Music Studio open; " << walk.screen().toStdString();
}
