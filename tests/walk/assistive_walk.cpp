// A person who uses the keyboard and a screen reader, from an empty home folder: the intro, the
// sign-in page in a "browser", onboarding without a photo, an agent turn whose deletion they
// approve, a journal entry saved and a song played, with only what the accessibility tree
// shows (found by role and name, pressed by its actions) and key presses. On each screen
// every clickable item must be a named control the keyboard reaches.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <memory>
#include <optional>

#include "accessibility_bus.h"
#include "app/app_routes.h"
#include "assistive.h"
#include "fake_model_provider.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "server/music/tune_renderer.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// Deletes the file it is told about, then says it is done; asked for a song, has the song
// maker write one with two short tunes.
class ScriptedCompanion {
public:
    explicit ScriptedCompanion(FakeModelProvider &provider) {
        provider.completions().handle([this](const RecordedRequest &request) { return answer(request.json()); });
    }
    QString target;

private:
    static FakeReply song() {
        const Json written = {{"title", "Window Rain"},
                              {"style", "folk, acoustic"},
                              {"mood", "calm"},
                              {"lyrics", "Rain on the window\nI stay inside"},
                              {"tunes",
                               {"X:1\nT:Rain\nM:4/4\nL:1/8\nQ:1/4=160\nK:G\nGABc d2 B2 | c2 A2 B2 G2 |\n",
                                "X:1\nT:Rain\nM:3/4\nL:1/8\nQ:1/4=170\nK:D\nD2 F2 A2 | d4 c2 |\n"}}};
        return FakeReply::jsonValue(200, {{"choices", {{{"message", {{"role", "assistant"}, {"content", written.dump()}}}}}}});
    }
    static FakeReply toolCall(const QString &name, const Json &args) {
        FakeReply reply;
        reply.stream = ProviderChunks()
                           .role()
                           .toolCallStart(0, QStringLiteral("call_") + name, name)
                           .toolCallArguments(0, QString::fromStdString(args.dump()))
                           .finish(QStringLiteral("tool_calls"))
                           .done()
                           .stream();
        return reply;
    }
    static FakeReply text(const QString &words) {
        FakeReply reply;
        reply.stream = FakeModelProvider::textReply({words}).stream();
        return reply;
    }
    FakeReply answer(const Json &body) {
        const Json *found = json::member(body, "messages");
        const Json messages = found && found->is_array() ? *found : Json::array();
        if (!messages.empty() && json::string(messages.front(), "role") == u"system" &&
            json::string(messages.front(), "content").startsWith(QStringLiteral("You write songs")))
            return song();
        QString asked;
        for (const Json &message : messages)
            if (json::string(message, "role") == u"user") asked = json::text(message, "content");
        const Json &last = messages.empty() ? Json::object() : messages.back();
        const bool toolAnswered = json::string(last, "role") == u"tool";
        if (!asked.contains(QStringLiteral("song"))) {
            if (toolAnswered) return text(QStringLiteral("Done: the old notes are in the Trash."));
            return toolCall(QStringLiteral("file_op"), {{"action", "delete"}, {"path", target.toStdString()}});
        }
        // The first call loads the tool's group; the second makes the song.
        if (toolAnswered && !json::text(last, "content").contains(QStringLiteral("not_run")))
            return text(QStringLiteral("Your song is on its way."));
        return toolCall(QStringLiteral("music_generation"), {{"description", "a rainy afternoon at home, calm folk"}});
    }
};

// What the screen reader is told on its own: each thing the app's announcer says, kept when
// the window's tree shows it as a notification at once (what the AT-SPI bridge publishes as a
// notification becoming showing; the events themselves need a live bridge, see LiveRegion).
class Announcements : public QObject {
public:
    explicit Announcements(QQuickWindow *window) : _tree(window) {
        connect(&platform::Navigator::instance().announcer(), &platform::Announcer::said, this, [this](const QString &words) {
            const bool inTree = !_tree.all([&](QAccessibleInterface *node) {
                                       return node->role() == QAccessible::Notification &&
                                              node->text(QAccessible::Name) == words && Assistive::shown(node);
                                   }).isEmpty();
            _heard << (inTree ? words : QStringLiteral("(not in the tree) ") + words);
        });
    }
    bool any(const QString &start) const {
        return std::any_of(_heard.begin(), _heard.end(), [&](const QString &said) { return said.startsWith(start); });
    }
    QStringList all() const { return _heard; }

private:
    Assistive _tree;
    QStringList _heard;
};

// Qt 6.4's tree does not carry a disabled item's state: it is read from the item.
bool enabledNode(QAccessibleInterface *node) { return node && !node->state().disabled; }

// Keys typed one by one into whatever holds the keyboard.
void typeKeys(QQuickWindow *window, const QString &text) {
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
    QTest::qWait(30);
}

// The item holding the keyboard draws its ring.
bool ringShown(QQuickWindow *window) {
    QQuickItem *focused = window->activeFocusItem();
    if (!focused) return false;
    bool shown = false;
    visit(focused, [&](QQuickItem *item) {
        if (item->objectName() == u"zqFocusRing") shown = true;
        return shown;
    });
    return shown;
}

TEST(AssistiveWalk, FromTheIntroToAPlayedSongByKeysAndTheTree) {
    if (!server::TuneRenderer::missing().isEmpty()) GTEST_SKIP() << "the song at its end needs abcmidi, fluidsynth and fluid-soundfont-gm";
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    // As when a screen reader is on: the bridge turns the tree on before the first window.
    QAccessible::setActive(true);

    ConfiguredModelEndpoint endpoint;
    ScriptedCompanion model(endpoint.provider());
    SignInBrowserStandIn browser;
    auto app = std::make_unique<RunningApp>();
    ASSERT_TRUE(app->start());
    QQuickWindow *window = app->window;
    Walk walk(window);
    Assistive tree(window);
    const auto noUnreachable = [&](const char *screen) {
        const QStringList faults = unreachableControls(window->contentItem()) + ambiguousNames(window->contentItem());
        EXPECT_TRUE(faults.isEmpty()) << "on " << screen << ":\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
    };
    // What the screen reader is told on its own: notifications that become showing.
    Announcements heard(window);
    const auto pressWhenEnabled = [&](QAccessible::Role role, const QString &name, std::chrono::milliseconds limit = 20s) {
        QAccessibleInterface *node = nullptr;
        const bool ready = walk.waitFor([&] { return enabledNode(node = tree.find(role, name)); }, limit);
        EXPECT_TRUE(ready) << "no " << name.toStdString() << " to press;\n" << tree.tree().toStdString();
        return ready && Assistive::press(node);
    };

    walk.waitAhead([] {
        const platform::Page *top = platform::Navigator::instance().top();
        return top && top->name != QLatin1String(AppRoutes::Splash);
    });

    // The intro: its button holds the keyboard from the start; Return turns the pages.
    QAccessibleInterface *introButton = nullptr;
    ASSERT_TRUE(walk.waitFor([&] { return (introButton = tree.focused()) && introButton->role() == QAccessible::Button; }))
        << "focused: " << Assistive::describe(tree.focused()).toStdString() << "\n" << tree.tree().toStdString();
    EXPECT_FALSE(introButton->text(QAccessible::Name).isEmpty());
    // The page in view is read out, and only it; Right turns to the next one.
    const auto headings = [&] { return tree.all([](QAccessibleInterface *node) { return node->role() == QAccessible::Heading; }); };
    ASSERT_EQ(headings().size(), 1) << tree.tree().toStdString();
    const QString firstTitle = headings()[0]->text(QAccessible::Name);
    walk.key(Qt::Key_Right);
    EXPECT_TRUE(walk.waitFor([&] { return headings().size() == 1 && headings()[0]->text(QAccessible::Name) != firstTitle; }, 3s))
        << "Right leaves the intro on " << firstTitle.toStdString();
    walk.key(Qt::Key_Left);
    EXPECT_TRUE(walk.waitFor([&] { return headings().size() == 1 && headings()[0]->text(QAccessible::Name) == firstTitle; }, 3s));
    walk.shot("01-intro");
    EXPECT_TRUE(ringShown(window)) << "the intro's button shows no focus";
    noUnreachable("the intro");
    for (int page = 0; page < 8 && !tree.find(QAccessible::Button, QStringLiteral("Continue in your browser")); ++page) {
        const QString title = headings().size() == 1 ? headings()[0]->text(QAccessible::Name) : QString();
        // The keyboard stays on the button from page to page: the button says the page in view,
        // or a reader hears nothing of it.
        QAccessibleInterface *button = tree.focused();
        EXPECT_TRUE(button && !title.isEmpty() && button->text(QAccessible::Description).startsWith(title))
            << "the intro's button does not say the page \"" << title.toStdString() << "\": "
            << (button ? button->text(QAccessible::Description).toStdString() : "nothing focused");
        walk.key(Qt::Key_Return);
        // Return turns to the next page, whose heading is then the one read out, or on the last
        // page opens the welcome screen: the next press waits for that, not for a time.
        walk.waitFor([&] {
            return tree.find(QAccessible::Button, QStringLiteral("Continue in your browser")) != nullptr ||
                   (headings().size() == 1 && headings()[0]->text(QAccessible::Name) != title);
        }, 5s);
    }

    // The welcome screen: Tab and Shift+Tab move between its two ways in; Space presses.
    QAccessibleInterface *signIn = tree.wait(QAccessible::Button, QStringLiteral("Continue in your browser"));
    ASSERT_TRUE(signIn) << tree.tree().toStdString();
    walk.settle(walk.find(QStringLiteral("welcomeLoginScreen")));
    // It opens with the keyboard on the way in, and the ring shows it.
    EXPECT_EQ(Assistive::describe(tree.focused()), QStringLiteral("Button \"Continue in your browser\""));
    EXPECT_TRUE(ringShown(window)) << "the welcome screen's first stop shows no ring";
    noUnreachable("the welcome screen");
    ASSERT_TRUE(Assistive::focus(signIn)) << "the sign-in button takes no focus";
    walk.key(Qt::Key_Tab);
    EXPECT_EQ(Assistive::describe(tree.focused()), QStringLiteral("Link \"More sign in options\""));
    walk.key(Qt::Key_Backtab);
    EXPECT_EQ(Assistive::describe(tree.focused()), QStringLiteral("Button \"Continue in your browser\""));
    walk.shot("02-welcome");

    // The other ways in, each screen's controls named and on the Tab path: the phone number,
    // then e-mail, then a new account, from which the browser is the way in after all.
    const auto pressNamed = [&](QAccessible::Role role, const QString &label, const char *screen) {
        // The page's entrance first: the page it covers is still shown while it moves.
        QTest::qWait(100);
        walk.settle(walk.find(QStringLiteral("rootStack")));
        QAccessibleInterface *node = tree.wait(role, label);
        ASSERT_TRUE(node) << "no " << label.toStdString() << " on " << screen << "\n" << tree.tree().toStdString();
        noUnreachable(screen);
        // A form opens with the keyboard in its first text box.
        EXPECT_TRUE(walk.waitFor([&] { return tree.focused() && tree.focused()->role() == QAccessible::EditableText; }, 2s))
            << screen << " opens with the keyboard on " << Assistive::describe(tree.focused()).toStdString() << " item "
            << (window->activeFocusItem() ? window->activeFocusItem()->objectName().toStdString() + " " + window->activeFocusItem()->metaObject()->className() : "none") << tree.tree().toStdString();
        ASSERT_TRUE(Assistive::focus(node)) << label.toStdString() << " takes no focus";
        walk.key(Qt::Key_Return);
    };
    walk.key(Qt::Key_Tab);
    walk.key(Qt::Key_Return);
    pressNamed(QAccessible::Button, QStringLiteral("Sign in with e-mail"), "the phone sign-in");
    if (HasFatalFailure()) return;
    pressNamed(QAccessible::Link, QStringLiteral("Create account"), "the e-mail sign-in");
    if (HasFatalFailure()) return;
    pressNamed(QAccessible::Button, QStringLiteral("Continue in your browser"), "the new account");
    if (HasFatalFailure()) return;
    // While the browser is away: the wait holds the keyboard on one of its controls, its title
    // is read as one, and Tab goes round it alone, not the sign-in page behind it.
    {
        QQuickItem *wait = nullptr;
        ASSERT_TRUE(walk.waitFor([&] {
            wait = popupAround(window->activeFocusItem());
            return wait && wait != window->activeFocusItem() && tree.find(QAccessible::Button, QStringLiteral("Copy address"));
        }, 5s)) << "the wait for the browser holds no keyboard: it is on " << Assistive::describe(tree.focused()).toStdString();
        walk.settle(wait);
        EXPECT_TRUE(ringOn(window)) << "the wait for the browser shows no ring";
        EXPECT_TRUE(tree.find(QAccessible::Heading, QStringLiteral("Waiting for your browser…"))) << tree.tree().toStdString();
        const QStringList faults = screenFaults(wait) + tabRoundFaults(window);
        EXPECT_TRUE(faults.isEmpty()) << "on the wait for the browser:\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
    }
    allowInBrowser(walk, browser.page(), QStringLiteral("keys@example.com"));
    if (HasFatalFailure()) return;

    // Onboarding: each step's text box holds the keyboard when it opens.
    QAccessibleInterface *name = tree.wait(QAccessible::EditableText, QStringLiteral("Avatar name"));
    ASSERT_TRUE(name) << tree.tree().toStdString();
    walk.settle(walk.find(QStringLiteral("avatarNameScreen")));
    EXPECT_EQ(tree.focused(), name) << "focused: " << Assistive::describe(tree.focused()).toStdString() << " item "
                                    << (window->activeFocusItem() ? window->activeFocusItem()->metaObject()->className() : "none")
                                    << " " << (window->activeFocusItem() ? window->activeFocusItem()->objectName().toStdString() : "");
    if (!name->state().focused) ASSERT_TRUE(Assistive::focus(name));
    typeKeys(window, QStringLiteral("Nova"));
    // The age: a drop-down named by what it asks, its hint no option. Opened, its list holds
    // the keyboard on the option the arrows reach, each named by its text; Return takes one and
    // the box then reads it.
    {
        QAccessibleInterface *age = tree.wait(QAccessible::ComboBox, QStringLiteral("Age"));
        ASSERT_TRUE(age && Assistive::focus(age)) << tree.tree().toStdString();
        const auto onOption = [&](const QString &option) {
            return walk.waitFor([&] {
                QAccessibleInterface *at = tree.focused();
                return at && at->role() == QAccessible::ListItem && at->text(QAccessible::Name) == option;
            }, 5s);
        };
        walk.key(Qt::Key_Space);
        ASSERT_TRUE(onOption(QStringLiteral("13 to 17"))) << "the open list leaves the keyboard on " << Assistive::describe(tree.focused()).toStdString();
        QAccessibleInterface *list = tree.focused()->parent();
        EXPECT_TRUE(list && list->role() == QAccessible::List && list->text(QAccessible::Name) == QStringLiteral("Age"))
            << "the options sit in " << Assistive::describe(list).toStdString();
        EXPECT_TRUE(tree.all([](QAccessibleInterface *node) {
                        return node->role() == QAccessible::ListItem && node->text(QAccessible::Name).trimmed().isEmpty();
                    }).isEmpty()) << "a nameless option";
        walk.key(Qt::Key_Down);
        EXPECT_TRUE(onOption(QStringLiteral("18 to 24"))) << "Down reaches " << Assistive::describe(tree.focused()).toStdString();
        walk.key(Qt::Key_Return);
        ASSERT_TRUE(walk.waitFor([&] { return tree.focused() && tree.focused()->role() == QAccessible::ComboBox; }, 5s))
            << "Return leaves the keyboard on " << Assistive::describe(tree.focused()).toStdString();
        EXPECT_EQ(tree.focused()->text(QAccessible::Name), QStringLiteral("Age"));
        EXPECT_EQ(tree.focused()->text(QAccessible::Description), QStringLiteral("18 to 24"));
    }
    noUnreachable("the avatar's name");
    walk.shot("03-avatar-name");
    ASSERT_TRUE(pressWhenEnabled(QAccessible::Button, QStringLiteral("Continue")));

    ASSERT_TRUE(walk.waitFor([&] { return walk.route() == QStringLiteral("/onboarding-question-2") || walk.find("avatarDescriptionScreen"); }))
        << walk.screen().toStdString();
    walk.settle(walk.find(QStringLiteral("avatarDescriptionScreen")));
    QAccessibleInterface *description = tree.focused();
    ASSERT_TRUE(description && description->role() == QAccessible::EditableText)
        << "focused: " << Assistive::describe(description).toStdString();
    // Named by what it asks, not by the example written in it.
    EXPECT_EQ(description->text(QAccessible::Name), QStringLiteral("Describe your avatar"));
    typeKeys(window, QStringLiteral("A calm guide"));
    noUnreachable("the avatar's description");
    ASSERT_TRUE(pressWhenEnabled(QAccessible::Button, QStringLiteral("Continue")));

    for (int screen = 3; screen <= 5; ++screen) {
        ASSERT_TRUE(walk.waitFor([&] { return walk.route() == QStringLiteral("/onboarding-question-%1").arg(screen); }))
            << "question screen " << screen << "; " << walk.screen().toStdString();
        walk.settle(walk.find(QStringLiteral("onboardingQuestionScreen")));
        QTest::qWait(250);
        // The keyboard lands on the step's first control, inside a group named by the step's
        // question: a reader says the question on the way in.
        {
            const QList<QAccessibleInterface *> titles = headings();
            ASSERT_FALSE(titles.isEmpty()) << tree.tree().toStdString();
            const QString question = titles.first()->text(QAccessible::Name);
            bool asked = false;
            for (QAccessibleInterface *up = tree.focused(); up && !asked; up = up->parent())
                asked = up->role() != QAccessible::Heading && up->text(QAccessible::Name) == question;
            EXPECT_TRUE(asked) << "question screen " << screen << ": nothing around " << Assistive::describe(tree.focused()).toStdString()
                               << " is named \"" << question.toStdString() << "\"";
        }
        for (QAccessibleInterface *field : tree.all([](QAccessibleInterface *node) {
                 return node->role() == QAccessible::EditableText && node->text(QAccessible::Value).isEmpty();
             })) {
            ASSERT_TRUE(Assistive::focus(field)) << Assistive::describe(field).toStdString();
            typeKeys(window, QStringLiteral("More time outside"));
        }
        // The chips, by the keyboard: Space picks the one it is on, and the keyboard stays there.
        // The nodes are read again after each key: a screen may rebuild what it shows.
        const QString cta = screen == 5 ? QStringLiteral("Meet my avatar") : QStringLiteral("Continue");
        const auto chips = [&] { return tree.all([](QAccessibleInterface *node) { return node->role() == QAccessible::CheckBox; }); };
        for (int i = 0; i < chips().size() && !enabledNode(tree.find(QAccessible::Button, cta)); ++i) {
            QAccessibleInterface *chip = chips().value(i);
            if (!chip || chip->state().checked) continue;
            const QString said = chip->text(QAccessible::Name);
            ASSERT_TRUE(Assistive::focus(chip)) << Assistive::describe(chip).toStdString();
            walk.key(Qt::Key_Space);
            chip = tree.focused();
            ASSERT_TRUE(chip && chip->role() == QAccessible::CheckBox && chip->text(QAccessible::Name) == said)
                << "after Space on " << said.toStdString() << " the keyboard is on " << Assistive::describe(chip).toStdString();
            EXPECT_TRUE(chip->state().checked) << "Space leaves " << said.toStdString() << " unchecked";
        }
        if (screen == 3 && chips().size() > 1) {
            ASSERT_TRUE(Assistive::focus(chips()[0]));
            walk.key(Qt::Key_Right);
            EXPECT_EQ(Assistive::describe(tree.focused()), Assistive::describe(chips()[1])) << "Right moves to the next chip";
            EXPECT_TRUE(ringShown(window)) << "a chip shows no focus";
            walk.shot("05-chips");
        }
        noUnreachable("a question screen");
        ASSERT_TRUE(pressWhenEnabled(QAccessible::Button, cta)) << walk.screen().toStdString();
    }

    // The way in takes the keyboard once it is ready: Return alone enters, no Tab first.
    ASSERT_TRUE(waitUntil([&] {
        QAccessibleInterface *enter = tree.find(QAccessible::Button, QStringLiteral("Enter Quarnhold"));
        return enabledNode(enter) && window->activeFocusItem() == enter->object();
    }, 40s)) << walk.screen().toStdString();
    QTest::keyClick(window, Qt::Key_Return);
    if (tree.wait(QAccessible::Button, QStringLiteral("Not now"), 3s)) {
        noUnreachable("the permissions");
        ASSERT_TRUE(pressWhenEnabled(QAccessible::Button, QStringLiteral("Not now")));
    }

    // The shell: the rail's destinations are tabs, and the Companion's opens the chat.
    ASSERT_TRUE(walk.wait("desktopNavRail")) << "landed without the shell";
    QAccessibleInterface *companion = nullptr;
    ASSERT_TRUE(walk.waitFor([&] {
        return (companion = tree.find(QAccessible::PageTab, QStringLiteral("Companion"))) != nullptr;
    })) << tree.tree().toStdString();
    walk.settle(walk.find(QStringLiteral("desktopNavRail")));
    noUnreachable("the shell");
    walk.shot("07-shell");
    ASSERT_TRUE(Assistive::press(companion));

    const QString folder = TempHome::current()->path() + QStringLiteral("/Documents/notes");
    ASSERT_TRUE(QDir().mkpath(folder));
    model.target = folder + QStringLiteral("/old notes.txt");
    {
        QFile file(model.target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("last year's list\n");
    }
    QAccessibleInterface *composer = tree.wait(QAccessible::EditableText, QStringLiteral("Message"));
    ASSERT_TRUE(composer) << tree.tree().toStdString() << "\n" << walk.screen().toStdString() << " active " << QAccessible::isActive();
    walk.settle(walk.find(QStringLiteral("desktopAgentView")));
    ASSERT_TRUE(Assistive::focus(composer));
    // Tab leaves the composer for a control that shows it has the keyboard.
    walk.key(Qt::Key_Tab);
    QAccessibleInterface *after = tree.focused();
    EXPECT_TRUE(after && after != composer && !after->text(QAccessible::Name).isEmpty())
        << "after Tab: " << Assistive::describe(after).toStdString();
    EXPECT_TRUE(ringShown(window)) << "Tab out of the composer shows no focus";
    walk.shot("08-after-composer");
    ASSERT_TRUE(Assistive::focus(composer));
    typeKeys(window, QStringLiteral("Please delete my old notes file"));
    walk.key(Qt::Key_Return);

    // The approval card: its answer is a button like any other.
    QAccessibleInterface *yes = tree.wait(QAccessible::Button, QStringLiteral("Delete"), 40s);
    ASSERT_TRUE(yes) << tree.tree().toStdString();
    EXPECT_TRUE(walk.waitFor([&] { return heard.any(QStringLiteral("Waiting on you")); }, 5s))
        << "the ask was not announced; heard: " << heard.all().join(QStringLiteral(" | ")).toStdString();
    noUnreachable("the approval");
    walk.shot("09-approval");
    // The answers in the order drawn: Tab goes from the left one to the right one and back.
    QAccessibleInterface *keep = tree.find(QAccessible::Button, QStringLiteral("Keep it"));
    ASSERT_TRUE(keep) << tree.tree().toStdString();
    // Which is left is read once the card has come to rest: while it grows in, both answers
    // can stand at one place.
    walk.settle(qobject_cast<QQuickItem *>(keep->object()));
    walk.settle(qobject_cast<QQuickItem *>(yes->object()));
    QAccessibleInterface *left = keep->rect().x() < yes->rect().x() ? keep : yes;
    QAccessibleInterface *right = left == keep ? yes : keep;
    ASSERT_TRUE(Assistive::focus(left));
    walk.key(Qt::Key_Tab);
    EXPECT_EQ(Assistive::describe(tree.focused()), Assistive::describe(right)) << "Tab from the left answer";
    walk.key(Qt::Key_Backtab);
    EXPECT_EQ(Assistive::describe(tree.focused()), Assistive::describe(left)) << "Shift+Tab from the right answer";
    ASSERT_TRUE(Assistive::focus(yes));
    walk.key(Qt::Key_Return);
    const QString trashed = TempHome::current()->path() + QStringLiteral("/.local/share/Trash/files/old notes.txt");
    ASSERT_TRUE(walk.waitFor([&] { return QFile::exists(trashed); }, 30s)) << "the file is not in the Trash";
    // The answered card goes; the keyboard goes to the composer, not nowhere.
    EXPECT_TRUE(walk.waitFor([&] { return Assistive::describe(tree.focused()) == u"EditableText \"Message\""; }, 10s))
        << "after the answer the keyboard is on " << Assistive::describe(tree.focused()).toStdString();
    const auto replyRead = [&] {
        // In the transcript, not only in what was announced.
        return !tree.all([](QAccessibleInterface *node) {
                        return node->role() != QAccessible::Notification &&
                               (node->text(QAccessible::Name).contains(QStringLiteral("Done: the old notes are in the Trash.")) ||
                                node->text(QAccessible::Value).contains(QStringLiteral("Done: the old notes are in the Trash.")));
                    }).isEmpty();
    };
    EXPECT_TRUE(walk.waitFor(replyRead, 30s)) << "the reply is not in the tree;\n" << tree.tree().toStdString();
    EXPECT_TRUE(walk.waitFor([&] { return heard.any(QStringLiteral("Done: the old notes are in the Trash.")); }, 10s))
        << "the finished reply was not announced; heard: " << heard.all().join(QStringLiteral(" | ")).toStdString();
    walk.shot("10-reply");

    // The journal: an entry written and saved from the keyboard.
    ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::PageTab, QStringLiteral("Journal"))));
    if (QAccessibleInterface *unlock = tree.wait(QAccessible::Button, QStringLiteral("Unlock"), 2s)) ASSERT_TRUE(Assistive::press(unlock));
    QAccessibleInterface *entry = tree.wait(QAccessible::EditableText, QStringLiteral("What's going on?"));
    ASSERT_TRUE(entry) << tree.tree().toStdString();
    walk.settle(walk.find(QStringLiteral("desktopJournalView")));
    noUnreachable("the journal");
    ASSERT_TRUE(Assistive::focus(entry));
    typeKeys(window, QStringLiteral("Walked by the river before work"));
    // Tab leaves the text for the picture button, then the save button.
    walk.key(Qt::Key_Tab);
    EXPECT_EQ(Assistive::describe(tree.focused()), QStringLiteral("Button \"Attach an image\""));
    walk.key(Qt::Key_Tab);
    EXPECT_EQ(Assistive::describe(tree.focused()), QStringLiteral("Button \"Save entry\""));
    EXPECT_TRUE(ringShown(window)) << "the save button shows no focus";
    walk.shot("11-journal-save");
    walk.key(Qt::Key_Return);
    const auto saved = [&] {
        return !tree.all([](QAccessibleInterface *node) {
                        return node->text(QAccessible::Name).contains(QStringLiteral("Walked by the river before work")) &&
                               node->role() != QAccessible::EditableText && node->role() != QAccessible::Notification;
                    }).isEmpty();
    };
    EXPECT_TRUE(walk.waitFor(saved, 30s)) << "the entry is not in the list;\n" << tree.tree().toStdString();
    walk.shot("12-journal-saved");

    // The post creator, opened from the feed's "What's happening?": what is typed lands in its text.
    ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::PageTab, QStringLiteral("Feed"))));
    ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::Button, QStringLiteral("What's happening?"))))
        << tree.tree().toStdString();
    QAccessibleInterface *post = nullptr;
    ASSERT_TRUE(walk.waitFor([&] { return (post = tree.focused()) && post->role() == QAccessible::EditableText; }))
        << "focused: " << Assistive::describe(tree.focused()).toStdString();
    typeKeys(window, QStringLiteral("First light"));
    EXPECT_TRUE(post->text(QAccessible::Value).contains(QStringLiteral("First light")));
    walk.shot("12b-post-creator");
    ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::Button, QStringLiteral("Back"))));

    // A song from the Companion, played from its card with the keyboard.
    ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::PageTab, QStringLiteral("Companion"))));
    composer = tree.wait(QAccessible::EditableText, QStringLiteral("Message"));
    ASSERT_TRUE(composer && Assistive::focus(composer)) << tree.tree().toStdString();
    typeKeys(window, QStringLiteral("Make me a calm folk song about a rainy afternoon at home"));
    walk.key(Qt::Key_Return);
    // The card's button says which song it plays: the player bar has a Play of its own.
    const QString playSong = QStringLiteral("Play Window Rain");
    QAccessibleInterface *play = nullptr;
    ASSERT_TRUE(walk.waitFor([&] { return enabledNode(play = tree.find(QAccessible::Button, playSong)); }, 120s))
        << "no song to play;\n" << tree.tree().toStdString();
    // The card is read once the chat has stopped following the song: every way it learns
    // that the song is done has answered, so the turn no longer changes under the check.
    const auto chat = platform::Registry::instance().tryFind<SearchAgentController>();
    ASSERT_TRUE(chat);
    ASSERT_TRUE(walk.waitFor([&] { return chat->pendingMediaGenerations().isEmpty(); }, 30s))
        << "the chat still follows " << chat->pendingMediaGenerations().keys().join(u' ').toStdString();
    const auto playsTheSong = [&](QAccessibleInterface *node) {
        return node->role() == QAccessible::Button && node->text(QAccessible::Name) == playSong;
    };
    ASSERT_EQ(tree.all(playsTheSong).size(), 1) << "the song is shown more than once;\n" << tree.tree().toStdString();
    play = tree.find(QAccessible::Button, playSong);
    ASSERT_TRUE(play);
    noUnreachable("the song card");
    ASSERT_TRUE(Assistive::focus(play));
    walk.key(Qt::Key_Return);
    // The button keeps its name and says it is pressed: a renamed control is not spoken.
    EXPECT_TRUE(walk.waitFor([&] {
        QAccessibleInterface *playing = tree.find(QAccessible::Button, playSong);
        return playing && playing->state().checkable && playing->state().checked;
    }, 30s)) << "the song does not play;\n" << tree.tree().toStdString();
    // Playing, the card and the player bar each have a play toggle, told apart by their names.
    noUnreachable("the playing song");
    walk.shot("13-song-playing");

    // The player bar's toggles keep their names and say their state, which a reader hears
    // turn (Qt 6.4 tells a renamed control's new name as an object no reader can speak);
    // the volume slider has a name of its own.
    {
        QQuickItem *bar = walk.wait("desktopNowPlayingBar", 10s);
        ASSERT_TRUE(bar) << walk.screen().toStdString();
        const auto inBar = [&](QAccessible::Role role, const QString &name) -> QAccessibleInterface * {
            const auto found = tree.all([&](QAccessibleInterface *node) {
                auto *item = qobject_cast<QQuickItem *>(node->object());
                return node->role() == role && node->text(QAccessible::Name) == name && item && bar->isAncestorOf(item);
            });
            return found.value(0);
        };
        const auto checked = [&](const QString &name) {
            QAccessibleInterface *node = inBar(QAccessible::Button, name);
            return node && node->state().checkable ? std::optional<bool>(node->state().checked) : std::nullopt;
        };
        EXPECT_EQ(checked(QStringLiteral("Play")), std::optional<bool>(true)) << "the bar's Play is no pressed toggle while the song plays;\n"
                                                                               << tree.tree().toStdString();
        EXPECT_FALSE(inBar(QAccessible::Button, QStringLiteral("Pause"))) << "the bar renames its Play";
        EXPECT_TRUE(inBar(QAccessible::Slider, QStringLiteral("Volume"))) << "the volume slider has no name of its own";
        EXPECT_TRUE(inBar(QAccessible::Slider, QStringLiteral("Position"))) << "the seek bar lost its name";
        // Each toggle pressed from the keyboard and back: the same name, the state turned.
        for (const QString &name : {QStringLiteral("Repeat"), QStringLiteral("Shuffle"), QStringLiteral("Mute")}) {
            const std::optional<bool> before = checked(name);
            ASSERT_TRUE(before.has_value()) << "no toggle \"" << name.toStdString() << "\" in the bar;\n" << tree.tree().toStdString();
            ASSERT_TRUE(Assistive::focus(inBar(QAccessible::Button, name))) << name.toStdString();
            walk.key(Qt::Key_Return);
            EXPECT_TRUE(walk.waitFor([&] { return checked(name) == std::optional<bool>(!*before); }, 3s))
                << name.toStdString() << " did not turn, or changed its name;\n" << tree.tree().toStdString();
        }
        // Repeat goes round its modes: the next two presses come back to off.
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(Assistive::focus(inBar(QAccessible::Button, QStringLiteral("Repeat"))));
            walk.key(Qt::Key_Return);
        }
        EXPECT_TRUE(walk.waitFor([&] { return checked(QStringLiteral("Repeat")) == std::optional<bool>(false); }, 3s));
        for (const QString &name : {QStringLiteral("Shuffle"), QStringLiteral("Mute")}) {
            ASSERT_TRUE(Assistive::focus(inBar(QAccessible::Button, name)));
            walk.key(Qt::Key_Return);
        }
        ASSERT_TRUE(Assistive::focus(inBar(QAccessible::Button, QStringLiteral("Play"))));
        walk.key(Qt::Key_Return);
        EXPECT_TRUE(walk.waitFor([&] { return checked(QStringLiteral("Play")) == std::optional<bool>(false); }, 5s))
            << "Play did not turn off on a press";
    }

    // Every page the rail reaches, as a screen reader lists it: each control named and each
    // page titled by a heading.
    QStringList pages;
    for (QAccessibleInterface *tab : tree.all([](QAccessibleInterface *node) { return node->role() == QAccessible::PageTab; }))
        pages << tab->text(QAccessible::Name);
    pages.removeDuplicates();
    EXPECT_GE(pages.size(), 5) << tree.tree().toStdString();
    for (const QString &page : std::as_const(pages)) {
        QAccessibleInterface *tab = tree.wait(QAccessible::PageTab, page, 5s);
        ASSERT_TRUE(tab) << page.toStdString();
        ASSERT_TRUE(Assistive::press(tab)) << page.toStdString();
        QTest::qWait(300);
        walk.settle(walk.find(QStringLiteral("shellContent")));
        if (QAccessibleInterface *unlock = tree.find(QAccessible::Button, QStringLiteral("Unlock"))) Assistive::press(unlock);
        noUnreachable(page.toUtf8().constData());
        EXPECT_FALSE(headings().isEmpty()) << page.toStdString() << " has no heading;\n" << tree.tree().toStdString();
    }

    // Settings by the keyboard alone: every stop Tab reaches is named and on screen (the page
    // follows the keyboard) up to Log out, whose confirmation Tab goes round and Return answers.
    ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::PageTab, QStringLiteral("Settings"))));
    walk.settle(walk.wait("settingsView"));
    QAccessibleInterface *stop = tree.wait(QAccessible::Button, QStringLiteral("My Account"), 5s, true);
    ASSERT_TRUE(stop && Assistive::focus(stop)) << tree.tree().toStdString();
    const auto onScreen = [&](QAccessibleInterface *node) {
        auto *item = node ? qobject_cast<QQuickItem *>(node->object()) : nullptr;
        if (!item) return false;
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return box.top() >= 0 && box.bottom() <= window->height() && box.left() >= 0 && box.right() <= window->width();
    };
    bool reachedLogOut = false;
    for (int step = 0; step < 60 && !reachedLogOut; ++step) {
        walk.key(Qt::Key_Tab);
        QAccessibleInterface *at = tree.focused();
        ASSERT_TRUE(at) << "Tab " << step << " left the keyboard on nothing";
        EXPECT_FALSE(at->text(QAccessible::Name).trimmed().isEmpty()) << "Tab " << step << " is on a nameless " << Assistive::describe(at).toStdString();
        EXPECT_TRUE(onScreen(at)) << "Tab " << step << " is off screen on " << Assistive::describe(at).toStdString();
        reachedLogOut = at->text(QAccessible::Name) == u"Log out";
    }
    ASSERT_TRUE(reachedLogOut) << "Tab never reached Log out";
    walk.key(Qt::Key_Return);
    ASSERT_TRUE(walk.waitFor([&] { return Assistive::describe(tree.focused()) == u"Button \"Save & Log out\""; }, 5s))
        << "the confirmation opened on " << Assistive::describe(tree.focused()).toStdString();
    walk.key(Qt::Key_Tab);
    EXPECT_EQ(Assistive::describe(tree.focused()), QStringLiteral("Button \"Don't log out\""));
    walk.key(Qt::Key_Tab);
    EXPECT_EQ(Assistive::describe(tree.focused()), QStringLiteral("Button \"Save & Log out\""));
    walk.shot("14-log-out");
    walk.key(Qt::Key_Return);
    ASSERT_TRUE(walk.wait("welcomeLoginScreen", 30s)) << walk.screen().toStdString();

    // And in again, the same way as the first time.
    QAccessibleInterface *again = tree.wait(QAccessible::Button, QStringLiteral("Continue in your browser"));
    ASSERT_TRUE(again && Assistive::focus(again)) << tree.tree().toStdString();
    walk.key(Qt::Key_Return);
    allowInBrowser(walk, browser.page(), QStringLiteral("keys@example.com"), /*newAccount=*/false);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(walk.wait("desktopNavRail", 40s)) << walk.screen().toStdString();
    noUnreachable("the shell after signing in again");
}

constexpr const char *kPasswordChild = "QH_PASSWORD_ON_THE_BUS_CHILD";
// Characters the app shows nowhere: any of them on the bus came out of a password field.
const QString kBusPassword = QStringLiteral("¶§¤¦§¶");
// What the app puts into the e-mail field itself.
const QString kAppInserted = QStringLiteral("@inserted.example");

// Types the password into the e-mail sign-in's field and the new account's, takes one
// character back in each, says so, and stays up (the bridge answers the listener's questions)
// until the parent closes its input.
TEST(AssistivePasswordInASession, TypesPasswordsForTheListener) {
    if (qEnvironmentVariableIsEmpty(kPasswordChild)) GTEST_SKIP() << "runs inside AssistiveWalk.NoPasswordCharacterGoesOnTheBus";
    ASSERT_TRUE(waitUntil([] { return QAccessible::isActive(); }, 10s)) << "the AT-SPI bridge did not turn accessibility on";
    SignInBrowserStandIn browser;
    auto app = std::make_unique<RunningApp>();
    ASSERT_TRUE(app->startActive()) << "the app did not start, or its window never held the keyboard";
    QQuickWindow *window = app->window;
    Walk walk(window);
    Assistive tree(window);
    passIntro(walk);
    if (HasFatalFailure()) return;
    const auto typePassword = [&](const char *page) {
        QAccessibleInterface *field = nullptr;
        ASSERT_TRUE(walk.waitFor([&] {
            QQuickItem *view = walk.find(QString::fromLatin1(page));
            const auto found = tree.all([&](QAccessibleInterface *node) {
                auto *item = qobject_cast<QQuickItem *>(node->object());
                return node->state().passwordEdit && view && item && view->isAncestorOf(item);
            });
            return (field = found.value(0)) != nullptr;
        })) << "no password field on " << page << "\n" << tree.tree().toStdString();
        QQuickItem *view = walk.find(QString::fromLatin1(page));
        walk.settle(view);
        // The page puts the keyboard on its first field as it opens: only then is it moved, or
        // the keys go where the page's own move put them.
        ASSERT_TRUE(walk.waitFor([&] { return view && window->activeFocusItem() && view->isAncestorOf(window->activeFocusItem()); }))
            << page << " never took the keyboard";
        ASSERT_TRUE(Assistive::focus(field)) << page;
        auto *fieldItem = qobject_cast<QQuickItem *>(field->object());
        ASSERT_TRUE(walk.waitFor([&] { return fieldItem && fieldItem->hasActiveFocus(); })) << "the password field on " << page << " took no keyboard";
        // The credential views share one password: the second starts with the first's.
        const int before = field->textInterface()->characterCount();
        for (const QChar c : kBusPassword) QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::keyClick(window, Qt::Key_Backspace);
        EXPECT_TRUE(walk.waitFor([&] { return field->textInterface()->characterCount() == before + kBusPassword.size() - 1; }))
            << "the keys did not reach the field on " << page << ": " << field->textInterface()->characterCount() << " characters";
    };
    const auto press = [&](QAccessible::Role role, const QString &name) {
        QAccessibleInterface *node = tree.wait(role, name);
        ASSERT_TRUE(node) << "no " << name.toStdString() << "\n" << tree.tree().toStdString();
        ASSERT_TRUE(Assistive::press(node)) << name.toStdString();
    };
    press(QAccessible::Link, QStringLiteral("More sign in options"));
    if (HasFatalFailure()) return;
    press(QAccessible::Button, QStringLiteral("Sign in with e-mail"));
    if (HasFatalFailure()) return;
    // An ordinary field: keys typed, then words the app puts in itself (as a completion does).
    {
        QQuickItem *view = walk.wait(QStringLiteral("loginView"));
        ASSERT_TRUE(view);
        walk.settle(view);
        QQuickItem *email = nullptr;
        ASSERT_TRUE(walk.waitFor([&] {
            email = window->activeFocusItem();
            return email && view->isAncestorOf(email) && email->inherits("QQuickTextInput");
        })) << "the e-mail field did not take the keyboard";
        for (const char c : std::string("ann")) QTest::keyClick(window, c);
        QTest::qWait(100);
        email->setProperty("text", QStringLiteral("ann") + kAppInserted);
        QTest::qWait(100);
    }
    // The eye beside the password is a toggle the keyboard turns on and off, its name kept.
    {
        QAccessibleInterface *eye = tree.wait(QAccessible::Button, QStringLiteral("Show password"));
        ASSERT_TRUE(eye && Assistive::focus(eye)) << tree.tree().toStdString();
        for (const bool on : {true, false}) {
            walk.key(Qt::Key_Space);
            EXPECT_TRUE(walk.waitFor([&] { return eye->state().checked == on; }, 5s)) << "Show password did not turn " << (on ? "on" : "off");
        }
        QTest::qWait(100);
    }
    typePassword("loginView");
    if (HasFatalFailure()) return;
    press(QAccessible::Link, QStringLiteral("Create account"));
    if (HasFatalFailure()) return;
    typePassword("createAccountView");
    if (HasFatalFailure()) return;
    // A screen reader's command in the field (its modifier held) reaches it as it is.
    QTest::keyPress(window, Qt::Key_Insert);
    QTest::keyClick(window, Qt::Key_H);
    QTest::keyRelease(window, Qt::Key_Insert);
    QTest::qWait(100);
    std::printf("typed into both password fields\n");
    std::fflush(stdout);
    test::AccessibilityBus::stayUpUntilInputCloses(60s);
}

// A screen reader's view of what changes: every text, name, description and value change on
// the bus, with what it carries.
const char *kChangeListener = R"(
import sys, pyatspi
from gi.repository import GLib
def heard(e):
    try:
        data = e.any_data if isinstance(e.any_data, str) else ""
        print("%s|%s|%s|%s" % (e.type, e.source.getRoleName(), e.source.name, data.replace("\n", " ")), flush=True)
    except Exception as x:
        print("error|%s" % x, flush=True)
for kind in ("object:text-changed", "object:property-change", "object:value-changed", "object:text-selection-changed"):
    try:
        pyatspi.Registry.registerEventListener(heard, kind)
    except Exception:
        pass
def state(e):
    try:
        print("%s|%s|%s|%d" % (e.type, e.source.getRoleName(), e.source.name, e.detail1), flush=True)
    except Exception as x:
        print("error|%s" % x, flush=True)
for kind in ("object:state-changed:checked", "object:state-changed:focused"):
    pyatspi.Registry.registerEventListener(state, kind)
def key(e):
    try:
        print("key|%s|%s|%s|%s" % (e.type, e.id, e.hw_code, e.event_string), flush=True)
    except Exception as x:
        print("error|%s" % x, flush=True)
    return False
pyatspi.Registry.registerKeystrokeListener(key, mask=list(pyatspi.allModifiers()),
                                           kind=(pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT),
                                           synchronous=False, preemptive=False)
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, lambda *a: pyatspi.Registry.stop())
GLib.timeout_add(240000, lambda: pyatspi.Registry.stop())
GLib.idle_add(lambda: print("ready", flush=True))
pyatspi.Registry.start()
)";

// A password typed into the sign-in's and the new account's fields with a screen reader
// listening: the field's changes and its keys reach the bus, as dots, and no event or key
// anywhere carries one of its characters. An ordinary field's text, typed or put in by the
// app, reaches it as it is.
TEST(AssistiveWalk, NoPasswordCharacterGoesOnTheBus) {
    AccessibilityBus bus;
    if (!bus.missing().isEmpty()) GTEST_SKIP() << bus.missing().toStdString();
    auto &listener = bus.python(kChangeListener);
    ASSERT_TRUE(listener.waitFor(QStringLiteral("ready"), 20s)) << "the listener did not start: " << listener.lines.join('\n').toStdString();
    auto &child = bus.child(QStringLiteral("AssistivePasswordInASession.*"), QString::fromLatin1(kPasswordChild));
    const bool typed = child.waitFor(QStringLiteral("typed into both password fields"), 180s);
    // Each key and each Backspace in both fields is a change of a password text on the bus.
    const qsizetype keys = 2 * (kBusPassword.size() + 1);
    const auto passwordChanges = [](const QStringList &lines) {
        return std::count_if(lines.begin(), lines.end(),
                             [](const QString &line) { return line.startsWith(QStringLiteral("object:text-changed")) && line.section(u'|', 1, 1) == u"password text"; });
    };
    // Each password key pressed and released, masked.
    const auto maskedKeys = [](const QStringList &lines) {
        return std::count_if(lines.begin(), lines.end(), [](const QString &line) {
            return line.startsWith(QStringLiteral("key|")) && line.section(u'|', 4) == QString(QChar(0x2022));
        });
    };
    const qsizetype maskedWanted = 2 * 2 * kBusPassword.size();
    const auto readerCommand = [](const QStringList &lines) {
        return std::any_of(lines.begin(), lines.end(), [](const QString &line) { return line.startsWith(QStringLiteral("key|")) && line.endsWith(QStringLiteral("|h")); });
    };
    listener.waitFor([&](const QStringList &lines) {
        return passwordChanges(lines) >= keys && maskedKeys(lines) >= maskedWanted && readerCommand(lines);
    }, 30s);
    child.process.closeWriteChannel();
    ASSERT_TRUE(waitUntil([&] { return child.process.state() == QProcess::NotRunning; }, 60s));
    child.read();
    const QString childOut = child.lines.join('\n') + QString::fromUtf8(child.process.readAll());
    listener.process.closeWriteChannel();
    listener.process.waitForFinished(5000);
    listener.read();
    const QStringList &lines = listener.lines;

    ASSERT_TRUE(typed) << childOut.toStdString();
    EXPECT_EQ(child.process.exitCode(), 0) << childOut.toStdString();
    EXPECT_GE(passwordChanges(lines), keys) << "the field's changes did not reach the bus:\n" << lines.join('\n').toStdString();
    // Every key of the password reached the listeners, masked: press and release each.
    EXPECT_GE(maskedKeys(lines), maskedWanted) << "the password's keys did not reach the listeners masked:\n" << lines.join('\n').toStdString();
    EXPECT_TRUE(readerCommand(lines)) << "a key with the reader's modifier held did not reach the listeners as it is:\n" << lines.join('\n').toStdString();
    // The e-mail field's keys and the text the app put in are heard.
    const auto inserted = [&](const QString &text) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &line) {
            return line.startsWith(QStringLiteral("object:text-changed:insert")) && line.section(u'|', 1, 1) != u"password text" &&
                   line.section(u'|', 3).contains(text);
        });
    };
    const bool typedHeard = std::any_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.startsWith(QStringLiteral("object:text-changed:insert|text|Email|")) && line.section(u'|', 3) == u"a";
    });
    EXPECT_TRUE(typedHeard) << "no typed key of the e-mail reached the bus:\n" << lines.join('\n').toStdString();
    EXPECT_TRUE(inserted(kAppInserted)) << "the text the app put in the e-mail field never reached the bus:\n" << lines.join('\n').toStdString();
    // A reader meets the eye as a toggle button and hears it turn: Orca's "toggle button",
    // then "pressed" and "not pressed".
    for (const char *heard : {"object:state-changed:focused|toggle button|Show password|1",
                              "object:state-changed:checked|toggle button|Show password|1",
                              "object:state-changed:checked|toggle button|Show password|0"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(heard))) << "not heard: " << heard << "\n" << lines.join('\n').toStdString();
    for (const QString &line : lines) {
        const bool carries = std::any_of(kBusPassword.begin(), kBusPassword.end(), [&](QChar c) { return line.contains(c); });
        EXPECT_FALSE(carries) << "a password character on the bus: " << line.toStdString();
        if (line.startsWith(QStringLiteral("object:text-changed")) && line.section(u'|', 1, 1) == u"password text")
            EXPECT_EQ(line.section(u'|', 3).count(QChar(0x2022)), line.section(u'|', 3).size()) << "not dots: " << line.toStdString();
    }
}

constexpr const char *kPageSwitchChild = "QH_PAGE_SWITCHES_CHILD";

// With the bridge live (only there does Qt tell of changes at all), what the layer over Qt's
// nodes hands the bridge from sign-up on: every focus names what it is on (a page stack or a
// plain item's container is no stop), a page switch is not a flood, and Settings → Preferences
// opens on its question.
TEST(AssistivePageSwitchesInASession, EachSwitchIsAFewEventsAndEveryFocusIsNamed) {
    if (qEnvironmentVariableIsEmpty(kPageSwitchChild)) GTEST_SKIP() << "runs inside AssistivePageSwitchesWalk.SwitchesAreNoFloodOnTheBus";
    ASSERT_TRUE(waitUntil([] { return QAccessible::isActive(); }, 10s)) << "the AT-SPI bridge did not turn accessibility on";
    // Before the app: it hears what the app's layer passes on.
    HeardEvents heard({});
    SignInBrowserStandIn browser;
    auto app = std::make_unique<RunningApp>();
    ASSERT_TRUE(app->startActive()) << "the app did not start, or its window never held the keyboard";
    QQuickWindow *window = app->window;
    Walk walk(window);
    Assistive tree(window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("switches@example.com"));
    if (HasFatalFailure()) return;
    // A focus told with no name, but on a text box: one can take the keyboard as it is made,
    // before its label's binding names it, and a reader reads the name as it speaks it.
    const auto nameless = [](const QStringList &lines) {
        QStringList found;
        for (const QString &line : lines)
            if (line.startsWith(QStringLiteral("8005 ")) && line.endsWith(QStringLiteral("\"\"")) &&
                !line.section(u' ', 1, 1).contains(QStringLiteral("Text")))
                found << line;
        return found;
    };
    EXPECT_TRUE(nameless(heard.lines).isEmpty()) << "focus told on nothing a reader can name, from sign-up to the shell:\n"
                                                 << nameless(heard.lines).join(u'\n').toStdString();

    // Each page twice: made, then shown again. Orca takes more than 50 waiting events as a
    // flood and drops what it can, the page's own focus among them.
    QStringList all;
    for (const QString &page : {QStringLiteral("Companion"), QStringLiteral("Settings"), QStringLiteral("Journal"),
                                QStringLiteral("Companion"), QStringLiteral("Settings")}) {
        QAccessibleInterface *tab = tree.wait(QAccessible::PageTab, page, 10s);
        ASSERT_TRUE(tab && Assistive::focus(tab)) << page.toStdString();
        heard.lines.clear();
        walk.key(Qt::Key_Return);
        QTest::qWait(300);
        walk.settle(walk.find(QStringLiteral("shellContent")));
        QTest::qWait(100);
        // What a reader is told as the page changes: not the nodes made and deleted with a page
        // (the bridge tells a parent of them only once it has them in its tree) nor the moves
        // of what animates (sent only to a listener of bounds, which a screen reader is not).
        QStringList told;
        for (const QString &line : std::as_const(heard.lines))
            if (!line.startsWith(QStringLiteral("8000 ")) && !line.startsWith(QStringLiteral("8001 ")) &&
                !line.startsWith(QStringLiteral("800b ")))
                told << line;
        EXPECT_LT(told.size(), 50) << "switching to " << page.toStdString() << ":\n" << told.join(u'\n').toStdString();
        all << told;
    }
    EXPECT_TRUE(nameless(all).isEmpty()) << "focus told on nothing a reader can name, switching pages:\n"
                                         << nameless(all).join(u'\n').toStdString();

    // The palette: the keyboard stays in its search field, and each row the arrows reach is
    // told to a reader as it is reached, by the window's live region.
    heard.lines.clear();
    QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
    QQuickItem *paletteField = walk.wait(QStringLiteral("paletteField"), 10s);
    ASSERT_TRUE(paletteField);
    ASSERT_TRUE(walk.waitFor([&] { return window->activeFocusItem() && paletteField->isAncestorOf(window->activeFocusItem()); }, 5s))
        << "the palette opened with the keyboard on " << Assistive::describe(tree.focused()).toStdString();
    const auto toldRow = [&](const QString &title) {
        return std::any_of(heard.lines.begin(), heard.lines.end(), [&](const QString &line) {
            return line.startsWith(QStringLiteral("8002 ")) && line.contains(QStringLiteral("#zqUtterance")) &&
                   line.contains(QStringLiteral("\"") + title);
        });
    };
    for (int step = 1; step <= 2; ++step) {
        walk.key(Qt::Key_Down);
        QQuickItem *row = walk.wait(QStringLiteral("paletteRow_%1").arg(step), 5s);
        ASSERT_TRUE(row);
        const QString title = row->property("accessibleName").toString();
        EXPECT_TRUE(walk.waitFor([&] { return toldRow(title); }, 3s))
            << "Down to \"" << title.toStdString() << "\" told a reader nothing:\n" << heard.lines.join(u'\n').toStdString();
    }
    walk.key(Qt::Key_Escape);
    ASSERT_TRUE(walk.waitFor([&] { return walk.find(QStringLiteral("paletteField")) == nullptr; }, 5s)) << "Escape left the palette open";

    // Preferences: the keyboard enters the question's first answer, in the page named by it,
    // with no stop on the settings page it leaves.
    ASSERT_TRUE(tabTo(walk, tree, QStringLiteral("Preferences"), false, 20)) << Assistive::describe(tree.focused()).toStdString();
    heard.lines.clear();
    walk.key(Qt::Key_Return);
    QAccessibleInterface *answer = nullptr;
    ASSERT_TRUE(walk.waitFor([&] { return (answer = tree.focused()) && answer->role() == QAccessible::RadioButton; }, 10s))
        << "Preferences opened with the keyboard on " << Assistive::describe(tree.focused()).toStdString();
    QString group;
    for (QAccessibleInterface *up = answer->parent(); up && group.isEmpty(); up = up->parent())
        if (up->role() == QAccessible::Pane) group = up->text(QAccessible::Name);
    EXPECT_EQ(group, QStringLiteral("Which option represents you best?")) << Assistive::describe(answer).toStdString();
    QStringList focused;
    for (const QString &line : std::as_const(heard.lines))
        if (line.startsWith(QStringLiteral("8005 "))) focused << line;
    EXPECT_EQ(focused.size(), 1) << "on the way into Preferences:\n" << focused.join(u'\n').toStdString();
    std::printf("walked the page switches\n");
    std::fflush(stdout);
}

// The child above, on a bus of its own with the AT-SPI bridge live; a walk of its own, so that
// its process holds no other walk's app.
TEST(AssistivePageSwitchesWalk, SwitchesAreNoFloodOnTheBus) {
    AccessibilityBus bus;
    if (!bus.missing().isEmpty()) GTEST_SKIP() << bus.missing().toStdString();
    auto &child = bus.child(QStringLiteral("AssistivePageSwitchesInASession.*"), QString::fromLatin1(kPageSwitchChild));
    child.process.closeWriteChannel();
    const bool ended = child.process.waitForFinished(240'000);
    child.read();
    const std::string out = (child.lines.join('\n') + QString::fromUtf8(child.process.readAll())).toStdString();
    ASSERT_TRUE(ended) << out;
    EXPECT_EQ(child.process.exitCode(), 0) << out;
    EXPECT_NE(out.find("walked the page switches"), std::string::npos) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// The names check, over small scenes: a bare action word shared on one page, or a name that is
// an icon's id, says nothing to someone who hears the list of controls.
TEST(AssistiveWalk, TheCheckNamesControlsThatSayNothingOutOfContext) {
    expectSceneFaults("Row", {
        {"two bare \"More\" buttons", sceneButton("More") + sceneButton("More"), "2 controls named \"More\""},
        {"the same word in other case", sceneButton("Delete") + sceneButton("delete"), "2 controls named"},
        {"each says what it acts on", sceneButton("More for Window Rain") + sceneButton("More for First Light"), ""},
        {"one bare word alone on the page", sceneButton("Close") + sceneButton("Save entry"), ""},
        {"an icon's id", sceneButton("more_vert"), "says nothing"},
        {"the role as the name", sceneButton("Button"), "says nothing"},
        {"a hidden twin does not count", sceneButton("Play") + "Item { visible: false; width: 20; height: 20; " + sceneButton("Play") + "}", ""},
    }, ambiguousNames);
}

// The check itself, over small scenes: it names what a keyboard or a screen reader cannot use.
TEST(AssistiveWalk, TheCheckNamesClickableItemsWithoutANameOrFocus) {
    expectSceneFaults("Item", {
        {"a bare click area", "MouseArea { width: 20; height: 20; onClicked: {} }", "cannot take focus"},
        {"a bare tap handler", "Rectangle { width: 20; height: 20; TapHandler { onTapped: {} } }", "cannot take focus"},
        {"the mouse's back button", "Rectangle { width: 20; height: 20; TapHandler { acceptedButtons: Qt.BackButton; onTapped: {} } }", ""},
        {"a focusable area without a name",
         "Item { width: 20; height: 20; activeFocusOnTab: true; MouseArea { anchors.fill: parent; onClicked: {} } }", "has no name"},
        {"a named control",
         "Item { width: 20; height: 20; activeFocusOnTab: true; Accessible.role: Accessible.Button; Accessible.name: \"Send\";"
         " MouseArea { anchors.fill: parent; onClicked: {} } }",
         ""},
        {"a scrim hidden from the tree", "MouseArea { width: 20; height: 20; Accessible.ignored: true; onClicked: {} }", ""},
        {"a bare area inside an ignored item",
         "Item { width: 20; height: 20; Accessible.ignored: true; Item { width: 20; height: 20; Item { width: 20; height: 20;"
         " Item { width: 20; height: 20; MouseArea { width: 20; height: 20; onClicked: {} } } } } }",
         "cannot take focus"},
        {"an area that only hovers", "MouseArea { width: 20; height: 20; hoverEnabled: true }", ""},
        {"a hidden area", "MouseArea { width: 20; height: 20; visible: false; onClicked: {} }", ""},
        {"an area switched off", "MouseArea { width: 20; height: 20; enabled: false; onClicked: {} }", ""},
        {"a radio button the arrows reach in its named group",
         "Row { width: 60; height: 20; Accessible.role: Accessible.Grouping; Accessible.name: \"When\";"
         " Item { width: 20; height: 20; activeFocusOnTab: true; Accessible.role: Accessible.RadioButton; Accessible.name: \"Now\";"
         " MouseArea { anchors.fill: parent; onClicked: {} } }"
         " Item { width: 20; height: 20; Accessible.role: Accessible.RadioButton; Accessible.name: \"Later\";"
         " MouseArea { anchors.fill: parent; onClicked: {} } } }",
         ""},
        {"a group of radio buttons with no Tab stop",
         "Row { width: 60; height: 20; Accessible.role: Accessible.Grouping; Accessible.name: \"When\";"
         " Item { width: 20; height: 20; Accessible.role: Accessible.RadioButton; Accessible.name: \"Later\";"
         " MouseArea { anchors.fill: parent; onClicked: {} } } }",
         "cannot take focus"},
        {"a surface that is not actionable now",
         "Item { width: 20; height: 20; property bool actionable: false; MouseArea { anchors.fill: parent; onClicked: {} } }", ""},
    }, unreachableControls);
}

} // namespace
