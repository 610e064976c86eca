// The menus and dialogs that open on what a person made, by the keyboard and the tree: a journal
// entry written and analysed (its menu, Edit Entry, Delete Entry), a message sent to the
// Companion (its actions menu), a recording imported from a file (its menu and Rename), and a
// song made with the studio's form (its menu, Edit title, Delete track). Each opens from the
// keyboard with its controls named, its title a heading and the keyboard inside: Tab goes round
// a dialog, the arrows through a menu, and Escape closes it with the keyboard back where it was.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QPointer>
#include <QQuickWindow>
#include <QTest>
#include <memory>

#include "assistive.h"
#include "fake_model_provider.h"
#include "platform/json_fields.h"
#include "platform/os/pickers.h"
#include "server/music/tune_renderer.h"
#include "spoken_speech.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

constexpr const char *kDialogsSong = "Porch Light";

// Journal analyses get an analysis, the song maker a song, the chat a short answer.
class DialogsModel {
public:
    explicit DialogsModel(FakeModelProvider &provider) {
        provider.completions().handle([](const RecordedRequest &request) { return answer(request.json()); });
    }

private:
    static FakeReply completion(const Json &content) {
        return FakeReply::jsonValue(200, Json{{"choices", {{{"index", 0},
                                                            {"message", {{"role", "assistant"}, {"content", content.dump()}}},
                                                            {"finish_reason", "stop"}}}}});
    }
    static FakeReply answer(const Json &body) {
        const Json *found = json::member(body, "messages");
        const Json messages = found && found->is_array() ? *found : Json::array();
        const QString system = messages.empty() || json::string(messages.front(), "role") != u"system"
                                   ? QString()
                                   : json::string(messages.front(), "content");
        if (system.startsWith(QStringLiteral("You are the journal companion")))
            return completion({{"title", "A slow evening"},
                               {"analysis", "You let the evening be slow. Keep a little of that."},
                               {"chakras", steadyChakras()},
                               {"keywords", {"evening"}},
                               {"emotions", {"calm"}}});
        if (system.startsWith(QStringLiteral("You write songs")))
            return completion({{"title", kDialogsSong},
                               {"style", "folk, acoustic"},
                               {"mood", "calm"},
                               {"lyrics", "A light on the porch\nThe moths come round"},
                               {"tunes",
                                {"X:1\nT:Porch\nM:4/4\nL:1/8\nQ:1/4=160\nK:G\nGABc d2 B2 | c2 A2 B2 G2 |\n",
                                 "X:1\nT:Porch\nM:3/4\nL:1/8\nQ:1/4=170\nK:D\nD2 F2 A2 | d4 c2 |\n"}}});
        if (std::optional<FakeReply> quiet = FakeModelProvider::ownTimeLook(body)) return *quiet;
        FakeReply reply;
        reply.stream = FakeModelProvider::textReply({QStringLiteral("Glad to hear it.")}).stream();
        return reply;
    }
};

// The file dialog, answering the recording the person would pick.
struct PickedRecording : platform::Pickers {
    QString file;
    QCoro::Task<std::optional<QString>> pickFile(platform::FilePickRequest) override {
        std::optional<QString> chosen = file;
        co_return chosen;
    }
};


// Every page Settings opens, from its row by the keyboard, as a screen reader meets it: each
// control named and none sharing its name with another on the page, the page titled by a
// heading, and Tab from its first stop over named stops, never kept by a text box, until it
// leaves the page; then the sheets and dialogs the page opens, checked as every popup is.
void walkSettingsPages(Walk &walk, const Assistive &tree) {
    QQuickWindow *window = tree.window();
    const auto inside = [](QQuickItem *item, QQuickItem *area) {
        for (QQuickItem *up = item; up; up = up->parentItem())
            if (up == area) return true;
        return false;
    };
    struct SettingsPage {
        QString row;
        const char *root;
        QString heading;
        // The popups the page opens: the control that opens one, its title.
        QList<QPair<QString, QString>> popups = {};
        // A section of the workspace, left by the rail.
        bool section = false;
    };
    const SettingsPage pages[] = {
        {QStringLiteral("My Account"), "accountSettings", QStringLiteral("Account")},
        {QStringLiteral("Connections"), "connections_screen", QStringLiteral("Connections")},
        {QStringLiteral("My Avatars"), "avatarsView", QStringLiteral("My Avatars"),
         {{QStringLiteral("Create an avatar"), QStringLiteral("Create New Avatar")}}},
        {QStringLiteral("Video Reviews"), "videoReviewsScreen", QStringLiteral("Video Reviews")},
        {QStringLiteral("Your standing"), "yourStandingScreen", QStringLiteral("Your standing")},
        {QStringLiteral("Earnings & Sales"), "referralScreen", QStringLiteral("Earnings")},
        {QStringLiteral("AI Notifications"), "notificationHistoryScreen", QStringLiteral("Notification History"), {}, true},
        {QStringLiteral("Phone calls"), "phoneCallsScreen", QStringLiteral("Phone calls")},
        {QStringLiteral("Blocked people"), "blockedPeopleScreen", QStringLiteral("Blocked people")},
    };
    // The home page: its sections are headings, and a switch says what its row's note says.
    ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::PageTab, QStringLiteral("Settings"))));
    walk.settle(walk.wait(QStringLiteral("settingsView")));
    for (const char *section : {"Account", "App Settings", "Legal & Support"})
        EXPECT_TRUE(tree.find(QAccessible::Heading, QString::fromUtf8(section))) << "Settings has no heading " << section;
    QAccessibleInterface *hidden = tree.find(QAccessible::CheckBox, QStringLiteral("Show Hidden Entries"));
    ASSERT_TRUE(hidden) << tree.tree().toStdString();
    EXPECT_EQ(hidden->text(QAccessible::Description).toStdString(), "Until you close the app");

    // The log-out sheet closed by Escape: the keyboard goes straight back to Log out, by nothing
    // a screen reader would read meanwhile.
    {
        QAccessibleInterface *logOut = tree.wait(QAccessible::Button, QStringLiteral("Log out"), 10s);
        ASSERT_TRUE(logOut && Assistive::focus(logOut)) << tree.tree().toStdString();
        walk.key(Qt::Key_Return);
        ASSERT_TRUE(walk.waitFor([&] { return Assistive::describe(tree.focused()) == u"Button \"Save & Log out\""; }, 5s))
            << "the log-out sheet opened on " << Assistive::describe(tree.focused()).toStdString();
        QStringList passed;
        const QMetaObject::Connection watch = QObject::connect(window, &QQuickWindow::activeFocusItemChanged, window, [&] {
            if (QAccessibleInterface *node = QAccessible::queryAccessibleInterface(window->activeFocusItem())) passed << Assistive::describe(node);
        });
        walk.key(Qt::Key_Escape);
        EXPECT_TRUE(walk.waitFor([&] { return Assistive::describe(tree.focused()) == u"Button \"Log out\""; }, 5s))
            << "after the log-out sheet the keyboard is on " << Assistive::describe(tree.focused()).toStdString();
        QTest::qWait(300);
        QObject::disconnect(watch);
        passed.removeAll(QStringLiteral("Button \"Log out\""));
        EXPECT_TRUE(passed.isEmpty()) << "closing the log-out sheet the keyboard passes " << passed.join(u", ").toStdString();
    }

    for (const SettingsPage &page : pages) {
        const std::string name = page.row.toStdString();
        ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::PageTab, QStringLiteral("Settings"))));
        walk.settle(walk.wait(QStringLiteral("settingsView")));
        QAccessibleInterface *row = tree.wait(QAccessible::Button, page.row, 10s);
        ASSERT_TRUE(row && Assistive::focus(row)) << name << "\n" << tree.tree().toStdString();
        // Where the keyboard goes as the page opens: a screen reader speaks each place.
        QList<QPointer<QQuickItem>> passed;
        const QMetaObject::Connection watch = QObject::connect(window, &QQuickWindow::activeFocusItemChanged, window,
                                                               [&] { passed << window->activeFocusItem(); });
        walk.key(Qt::Key_Return);
        QQuickItem *root = walk.wait(QString::fromLatin1(page.root), 20s);
        ASSERT_TRUE(root) << name << " did not open; " << walk.screen().toStdString();
        walk.settle(root);
        QTest::qWait(400);
        QObject::disconnect(watch);
        // The keyboard goes with the person onto the page, and only there: not by the page they left.
        QStringList strays;
        for (const QPointer<QQuickItem> &at : std::as_const(passed))
            if (QAccessibleInterface *node = at ? QAccessible::queryAccessibleInterface(at) : nullptr; node && !inside(at, root))
                strays << Assistive::describe(node);
        EXPECT_TRUE(strays.isEmpty() && inside(window->activeFocusItem(), root))
            << name << " opens with the keyboard on " << Assistive::describe(tree.focused()).toStdString() << ", by " << strays.join(u", ").toStdString();
        walk.shot(QStringLiteral("settings-") + QString(page.row).replace(u' ', u'-'));
        const QStringList faults = screenFaults(root) + sameNames(root);
        EXPECT_TRUE(faults.isEmpty()) << "on " << name << ":\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
        const bool titled = !tree.all([&](QAccessibleInterface *node) {
                                return node->role() == QAccessible::Heading && node->text(QAccessible::Name).startsWith(page.heading) &&
                                       inside(qobject_cast<QQuickItem *>(node->object()), root);
                            }).isEmpty();
        EXPECT_TRUE(titled) << name << " has no heading \"" << page.heading.toStdString() << "\";\n" << tree.tree().toStdString();
        // Tab from the page's first stop: each named, each let go of, until the page is left.
        QQuickItem *first = nullptr;
        visit(root, [&](QQuickItem *item) {
            if (!first && item->activeFocusOnTab() && item->isEnabled()) first = item;
            return first != nullptr;
        });
        ASSERT_TRUE(first) << name << " has nothing the keyboard reaches";
        first->forceActiveFocus(Qt::TabFocusReason);
        QStringList met;
        for (int step = 0; step < 60; ++step) {
            QQuickItem *at = window->activeFocusItem();
            if (!inside(at, root)) break;
            QAccessibleInterface *node = tree.focused();
            met << Assistive::describe(node);
            EXPECT_FALSE(node && node->text(QAccessible::Name).trimmed().isEmpty())
                << name << ": Tab " << step << " is on a nameless " << Assistive::describe(node).toStdString();
            walk.key(Qt::Key_Tab);
            EXPECT_NE(window->activeFocusItem(), at) << name << ": Tab does not leave " << Assistive::describe(node).toStdString();
            if (window->activeFocusItem() == at) break;
        }
        EXPECT_FALSE(inside(window->activeFocusItem(), root)) << name << ": Tab never leaves the page: " << met.join(u" > ").toStdString();
        for (const auto &popup : page.popups) {
            checkPopupFrom(walk, tree, [&] { return Assistive::focus(tree.wait(QAccessible::Button, popup.first, 10s)); },
                           {.title = popup.second, .what = "a settings page's sheet"});
            if (::testing::Test::HasFatalFailure()) return;
        }
        // Back by the page's own button, as a person leaves it; a section of the workspace
        // has none, and the rail's Settings leads back.
        if (page.section) continue;
        QAccessibleInterface *back = nullptr;
        for (QAccessibleInterface *node : tree.all([](QAccessibleInterface *n) { return n->role() == QAccessible::Button && n->text(QAccessible::Name) == u"Back"; }))
            if (inside(qobject_cast<QQuickItem *>(node->object()), root)) back = node;
        ASSERT_TRUE(back && Assistive::focus(back)) << name << " has no Back for the keyboard";
        passed.clear();
        const QMetaObject::Connection backWatch = QObject::connect(window, &QQuickWindow::activeFocusItemChanged, window,
                                                                   [&] { passed << window->activeFocusItem(); });
        walk.key(Qt::Key_Return);
        ASSERT_TRUE(walk.waitFor([&] { return walk.find(QString::fromLatin1(page.root)) == nullptr; }, 10s)) << name << " stays open after Back";
        const QString onRow = QStringLiteral("Button \"%1\"").arg(page.row);
        EXPECT_TRUE(walk.waitFor([&] { return Assistive::describe(tree.focused()) == onRow; }, 3s))
            << "after " << name << " the keyboard is on " << Assistive::describe(tree.focused()).toStdString() << ", not on its row";
        QObject::disconnect(backWatch);
        strays.clear();
        for (const QPointer<QQuickItem> &at : std::as_const(passed))
            if (QAccessibleInterface *node = at ? QAccessible::queryAccessibleInterface(at) : nullptr; node && Assistive::describe(node) != onRow)
                strays << Assistive::describe(node);
        EXPECT_TRUE(strays.isEmpty()) << "back from " << name << " the keyboard passes " << strays.join(u", ").toStdString();
    }

    // An avatar's own page, from its Edit button in My Avatars, and the question before it is deleted.
    ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::PageTab, QStringLiteral("Settings"))));
    walk.settle(walk.wait(QStringLiteral("settingsView")));
    ASSERT_TRUE(Assistive::focus(tree.wait(QAccessible::Button, QStringLiteral("My Avatars"), 10s)));
    walk.key(Qt::Key_Return);
    QAccessibleInterface *edit = tree.wait(QAccessible::Button, QStringLiteral("Edit "), 20s, true);
    ASSERT_TRUE(edit && Assistive::focus(edit)) << tree.tree().toStdString();
    const QString avatar = edit->text(QAccessible::Name).mid(5);
    walk.key(Qt::Key_Return);
    QQuickItem *detail = walk.wait(QStringLiteral("avatarDetailScreen"), 20s);
    ASSERT_TRUE(detail) << walk.screen().toStdString();
    walk.settle(detail);
    QTest::qWait(400);
    EXPECT_TRUE(inside(window->activeFocusItem(), detail)) << "the avatar's page opens with the keyboard on " << Assistive::describe(tree.focused()).toStdString();
    const QStringList detailFaults = screenFaults(detail) + sameNames(detail);
    EXPECT_TRUE(detailFaults.isEmpty()) << "on the avatar's page:\n  " << detailFaults.join(QStringLiteral("\n  ")).toStdString();
    EXPECT_TRUE(tree.find(QAccessible::Heading, avatar)) << "the avatar's page has no heading " << avatar.toStdString() << "\n" << tree.tree().toStdString();
    checkPopupFrom(walk, tree, [&] { return Assistive::focus(tree.wait(QAccessible::Button, QStringLiteral("Delete Avatar"), 10s)); },
                   {.title = QStringLiteral("Confirm Delete"), .what = "the avatar's deletion", .inside = [&] {
                        // What it asks is read with it.
                        QAccessibleInterface *question = tree.find(QAccessible::Dialog, QStringLiteral("Confirm Delete"));
                        EXPECT_TRUE(question && question->text(QAccessible::Description).contains(QStringLiteral("cannot be undone")))
                            << Assistive::describe(question).toStdString();
                    }});

}

TEST(AssistiveDialogsWalk, TheMenusAndDialogsOfEntriesMessagesRecordingsAndSongs) {
    if (!server::TuneRenderer::missing().isEmpty()) GTEST_SKIP() << "the song needs abcmidi, fluidsynth and fluid-soundfont-gm";
    const QString home = TempHome::current()->path();
    ASSERT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "the walk starts from an empty home folder";
    QAccessible::setActive(true);

    ConfiguredModelEndpoint endpoint;
    DialogsModel model(endpoint.provider());
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    QQuickWindow *window = app.window;
    Walk walk(window);
    Assistive tree(window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("dialogs@example.com"));
    if (HasFatalFailure()) return;

    // A menu opened by `opens` from where `toOpener` puts the keyboard, then the entry named
    // `entry` chosen with the arrows: the dialog it opens gives the keyboard back there.
    QQuickItem *menuOpener = nullptr;
    const auto viaMenu = [&](const std::function<bool()> &toOpener, Qt::Key opens, const QString &entry) {
        return [&, toOpener, opens, entry] {
            if (!toOpener()) return false;
            menuOpener = window->activeFocusItem();
            walk.key(opens);
            return walk.waitFor([&] { return popupAround(window->activeFocusItem()) != nullptr; }, 5s) && arrowTo(walk, tree, entry);
        };
    };
    const auto backOnMenuOpener = [&] { return menuOpener; };

    // The journal: an entry written, saved and analysed, then its menu and dialogs.
    ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::PageTab, QStringLiteral("Journal"))));
    if (QAccessibleInterface *unlock = tree.wait(QAccessible::Button, QStringLiteral("Unlock"), 2s)) ASSERT_TRUE(Assistive::press(unlock));
    QAccessibleInterface *field = tree.wait(QAccessible::EditableText, QStringLiteral("What's going on?"));
    ASSERT_TRUE(field && Assistive::focus(field)) << tree.tree().toStdString();
    for (const QChar c : QStringLiteral("Sat on the porch until the lamps came on")) QTest::keyClick(window, c.toLatin1());
    ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::Button, QStringLiteral("Save entry"))));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QStringLiteral("Keep a little of that.")); }, 60s))
        << "no analysis; " << walk.screen().toStdString();
    // The pane's button says the entry it acts on, by the title the pane shows.
    const auto entryMore = [&] {
        QAccessibleInterface *more = nullptr;
        walk.waitFor([&] { return (more = tree.find(QAccessible::Button, QStringLiteral("More for "), true)) != nullptr; }, 10s);
        return more;
    };
    {
        QAccessibleInterface *more = entryMore();
        ASSERT_TRUE(more) << tree.tree().toStdString();
        const QString title = more->text(QAccessible::Name).mid(QStringLiteral("More for ").size());
        EXPECT_TRUE(tree.find(QAccessible::Heading, title)) << "\"" << more->text(QAccessible::Name).toStdString()
                                                            << "\" names no entry the pane shows";
        EXPECT_FALSE(tree.find(QAccessible::Button, QStringLiteral("More"))) << "a bare \"More\" on the journal page";
    }
    const auto toEntryMore = [&] { return Assistive::focus(entryMore()); };
    checkPopupFrom(walk, tree, toEntryMore, {.what = "the entry's menu", .menu = true});
    if (HasFatalFailure()) return;
    // The same menu from the entry's row in the list, by the menu key.
    const auto toEntryRow = [&] {
        QQuickItem *row = walk.find(QStringLiteral("journalEntryRow"));
        return row && Assistive::focus(QAccessible::queryAccessibleInterface(row));
    };
    checkPopupFrom(walk, tree, toEntryRow, {.what = "the entry's menu from its row", .menu = true, .opens = Qt::Key_Menu});
    if (HasFatalFailure()) return;
    checkPopupFrom(walk, tree, viaMenu(toEntryMore, Qt::Key_Return, QStringLiteral("Edit")),
                   {.title = QStringLiteral("Edit Entry"), .what = "the entry's edit", .backOn = backOnMenuOpener});
    if (HasFatalFailure()) return;
    checkPopupFrom(walk, tree, viaMenu(toEntryMore, Qt::Key_Return, QStringLiteral("Delete")),
                   {.title = QStringLiteral("Delete Entry"), .what = "the entry's deletion", .backOn = backOnMenuOpener});
    if (HasFatalFailure()) return;
    // The composer's picture: the file picker holds the keyboard over the page and Escape closes it.
    checkPopupFrom(walk, tree, [&] { return Assistive::focus(tree.wait(QAccessible::Button, QStringLiteral("Attach an image"))); },
                   {.title = QStringLiteral("Attach an image"), .what = "the composer's file picker"});
    if (HasFatalFailure()) return;

    // The Companion: a message sent, then the message's own actions from the menu key.
    ASSERT_TRUE(sayToCompanion(walk, tree, QStringLiteral("The evening was slow and good"))) << tree.tree().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QStringLiteral("Glad to hear it.")); }, 60s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return !tree.find(QAccessible::Button, QStringLiteral("Stop")); }, 20s)) << tree.tree().toStdString();
    // Shift+Tab from the composer meets the message, as drawn, above its Copy and Edit.
    const auto toMessage = [&] {
        QAccessibleInterface *at = tree.find(QAccessible::EditableText, QStringLiteral("Message"));
        return at && Assistive::focus(at) &&
               tabTo(walk, tree, QStringLiteral("Your message \u201CThe evening was slow"), true, 8, Qt::Key_Backtab);
    };
    checkPopupFrom(walk, tree, toMessage, {.what = "the message's actions", .menu = true, .opens = Qt::Key_Menu});
    if (HasFatalFailure()) return;
    checkPopupFrom(walk, tree, viaMenu(toMessage, Qt::Key_Menu, QStringLiteral("Edit message")),
                   {.title = QStringLiteral("Edit message"), .what = "the message's edit", .backOn = backOnMenuOpener});
    if (HasFatalFailure()) return;

    // Recordings: an audio file imported from this computer, then its menu and Rename.
    PickedRecording picker;
    picker.file = home + QStringLiteral("/Music/Porch note.wav");
    QDir().mkpath(QFileInfo(picker.file).absolutePath());
    {
        QFile out(picker.file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(spokenWav(QStringLiteral("the lamps are on")));
    }
    platform::Pickers::setCurrent(&picker);
    struct PutBack {
        ~PutBack() { platform::Pickers::setCurrent(nullptr); }
    } putBack;
    walk.click("railItem_4");
    ASSERT_TRUE(walk.wait("mediaLibraryScreen")) << walk.screen().toStdString();
    walk.click(walk.wait("libraryRecordingsFirst", 30s));
    ASSERT_TRUE(walk.wait("recordingsScreen")) << walk.screen().toStdString();
    walk.click("recordingsTab_audio");
    walk.click(walk.wait("recordingsImportAudio"));
    const auto recordingMore = [&] { return tree.wait(QAccessible::Button, QStringLiteral("More for Porch note"), 60s); };
    ASSERT_TRUE(recordingMore()) << walk.screen().toStdString();
    const auto toRecordingMore = [&] { return Assistive::focus(recordingMore()); };
    checkPopupFrom(walk, tree, toRecordingMore, {.what = "the recording's menu", .menu = true});
    if (HasFatalFailure()) return;
    checkPopupFrom(walk, tree, viaMenu(toRecordingMore, Qt::Key_Return, QStringLiteral("Rename")),
                   {.title = QStringLiteral("Rename"), .what = "the recording's new name", .backOn = backOnMenuOpener});
    if (HasFatalFailure()) return;

    // Music: a song made with the studio's form, then its menu, Edit title and Delete track.
    walk.click("railItem_5");
    ASSERT_TRUE(walk.wait("desktopMusicView")) << walk.screen().toStdString();
    // The Create-music sheet from the keyboard first: a dialog Tab stays in, above the rail and the top bar.
    QQuickItem *create = walk.wait("musicCreateButton");
    ASSERT_TRUE(create);
    walk.settle(create);
    checkPopupFrom(walk, tree, [&] { return Assistive::focus(QAccessible::queryAccessibleInterface(create)); },
                   {.title = QStringLiteral("Create music"), .what = "the Create-music sheet"});
    if (HasFatalFailure()) return;
    walk.click(walk.wait("musicCreateButton"));
    ASSERT_TRUE(walk.wait("musicStudioScreen"));
    // The keyboard starts in the title, which is named by its label, not by the example in it.
    QAccessibleInterface *title = nullptr;
    ASSERT_TRUE(walk.waitFor([&] { return (title = tree.focused()) && title->role() == QAccessible::EditableText; }))
        << "focused: " << Assistive::describe(tree.focused()).toStdString();
    EXPECT_EQ(title->text(QAccessible::Name).toStdString(), "Song Title");
    walk.type("musicStudioTitle", QString::fromLatin1(kDialogsSong));
    walk.type("musicStudioDescription", "a porch light on a summer evening");
    walk.click("musicStudioCreate");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find(QStringLiteral("musicStudioPanel")) == nullptr; })) << walk.screen().toStdString();
    // Return on a selection of Music's own sidebar puts the keyboard on the page beside it.
    QQuickItem *allTracks = walk.wait("musicSidebarItem_All tracks");
    ASSERT_TRUE(allTracks);
    allTracks->forceActiveFocus(Qt::TabFocusReason);
    walk.key(Qt::Key_Return);
    const auto inside = [](QQuickItem *item, const char *name) {
        for (QQuickItem *at = item; at; at = at->parentItem())
            if (at->objectName() == QLatin1String(name)) return true;
        return false;
    };
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *at = tree.window()->activeFocusItem();
        return inside(at, "desktopMusicView") && !inside(at, "musicSidebar");
    })) << "focused: " << Assistive::describe(tree.focused()).toStdString();
    // Both takes made: the rows being made carry a pill.
    const QString song = QString::fromLatin1(kDialogsSong);
    const auto songRow = [&] { return tree.find(QAccessible::ListItem, song, true); };
    ASSERT_TRUE(walk.waitFor([&] { return walk.find(QStringLiteral("trackRowPill")) == nullptr && songRow(); }, 180s))
        << walk.screen().toStdString();
    // For the keyboard the row is the song: the menu key opens its menu, and so does its More
    // button, which Tab reaches from the row.
    const auto toSongRow = [&] { return Assistive::focus(songRow()); };
    checkPopupFrom(walk, tree, toSongRow, {.what = "the song's menu", .menu = true, .opens = Qt::Key_Menu});
    if (HasFatalFailure()) return;
    checkPopupFrom(walk, tree, [&] {
        return Assistive::focus(songRow()) && tabTo(walk, tree, QStringLiteral("More for ") + song, true, 4);
    }, {.what = "the song's menu from its button", .menu = true});
    if (HasFatalFailure()) return;
    checkPopupFrom(walk, tree, viaMenu(toSongRow, Qt::Key_Menu, QStringLiteral("Edit title")),
                   {.title = QStringLiteral("Edit title"), .what = "the song's new title", .backOn = backOnMenuOpener});
    if (HasFatalFailure()) return;
    checkPopupFrom(walk, tree, viaMenu(toSongRow, Qt::Key_Menu, QStringLiteral("Delete")),
                   {.title = QStringLiteral("Delete track"), .what = "the song's deletion", .backOn = backOnMenuOpener});
    if (HasFatalFailure()) return;

    walkSettingsPages(walk, tree);
}

} // namespace

namespace {

// The menu check, over small menus in a shown window: a popup that is no menu or has no name,
// arrows that do not move, and an entry without a name or read as a button, are what a keyboard
// and a screen reader cannot use.
TEST(AssistiveDialogsWalk, TheMenuCheckNamesArrowsThatDoNotMoveAndNamelessEntries) {
    QAccessible::setActive(true);
    const auto entry = [](const char *name, const char *role = "MenuItem") {
        return QByteArray("Item { width: 120; height: 30; activeFocusOnTab: true; Accessible.role: Accessible.") + role +
               "; Accessible.name: \"" + name + "\" } ";
    };
    const QByteArray arrows = "Keys.onDownPressed: Window.activeFocusItem.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); "
                              "Keys.onUpPressed: Window.activeFocusItem.nextItemInFocusChain(false).forceActiveFocus(Qt.TabFocusReason); ";
    const QByteArray named = "Binding { target: shown.menu.contentItem.parent; property: \"Accessible.name\"; value: \"Entry menu\" } ";
    struct Case {
        const char *what;
        const char *popup;  // the popup's type
        QByteArray column;
        QByteArray around;  // beside the popup, in the window
        const char *fault;  // "" when the menu is sound
    };
    const Case cases[] = {
        {"a named menu whose arrows move round", "Menu", arrows + entry("Edit") + entry("Delete"), named, ""},
        {"arrows that do nothing", "Menu", entry("Edit") + entry("Delete"), named, "Down never reaches \"Delete\""},
        {"an entry without a name", "Menu", arrows + entry("Edit") + entry(""), named, "an entry without a name"},
        {"an entry read as a button", "Menu", arrows + entry("Edit") + entry("Delete", "Button"), named,
         "an entry reads as Button \"Delete\", not a menu item"},
        {"a popup of menu items", "Popup", arrows + entry("Edit") + entry("Delete"), named, "the menu reads as Dialog"},
        {"a menu without a name", "Menu", arrows + entry("Edit") + entry("Delete"), "", "a menu without a name"},
    };
    QQmlEngine engine;
    for (const Case &c : cases) {
        QQmlComponent component(&engine);
        component.setData(QByteArray("import QtQuick\nimport QtQuick.Controls.Basic\nWindow { id: shown; width: 300; height: 200; visible: true; "
                                     "property QtObject menu: ") + c.popup + " { parent: shown.contentItem; focus: true; contentItem: Column { " +
                              c.column + "} } " + c.around + "}",
                          QUrl());
        std::unique_ptr<QObject> made(component.create());
        auto *window = qobject_cast<QQuickWindow *>(made.get());
        ASSERT_TRUE(window) << c.what << ": " << component.errorString().toStdString();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << c.what;
        QObject *menu = window->property("menu").value<QObject *>();
        ASSERT_TRUE(menu);
        QMetaObject::invokeMethod(menu, "open");
        auto *content = menu->property("contentItem").value<QQuickItem *>();
        ASSERT_TRUE(content && !content->childItems().isEmpty());
        content->childItems().first()->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->activeFocusItem() == content->childItems().first(); })) << c.what;
        const QStringList faults = menuArrowFaults(window, Assistive(window), 6);
        if (*c.fault == 0) {
            EXPECT_TRUE(faults.isEmpty()) << c.what << ": " << faults.join(u'\n').toStdString();
        } else {
            ASSERT_FALSE(faults.isEmpty()) << c.what;
            EXPECT_TRUE(faults.join(u'\n').contains(QLatin1String(c.fault))) << c.what << ": " << faults.join(u'\n').toStdString();
        }
    }
}

} // namespace

namespace {

// The same-name check, over small scenes: any name two controls share is a fault, not only a
// bare action word.
TEST(AssistiveDialogsWalk, TheSameNameCheckNamesTwoControlsOfOneName) {
    expectSceneFaults("Row", {
        {"two rows' Unblock", sceneButton("Unblock") + sceneButton("Unblock"), "2 controls named \"Unblock\""},
        {"each says whom", sceneButton("Unblock Ann") + sceneButton("Unblock Bo"), ""},
        {"a hidden twin does not count", sceneButton("Unblock") + "Item { visible: false; width: 20; height: 20; " + sceneButton("Unblock") + "}", ""},
    }, sameNames);
}

} // namespace
