/*
 * Checks the file picker from two sides. FilePickerFolder is driven directly against a real
 * temporary folder, with no view; the dialog test goes through QmlPickers, the navigator and the
 * root view with pointer clicks. The folder object remembers where it is, and accept, activate and
 * up can move it, so the steps inside a test depend on their order.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"
#include "temp_home.h"
#include "widgets/dialogs/file_picker_folder.h"
#include "widgets/dialogs/qml_pickers.h"

using namespace qh;

namespace {

// A project folder: a dot-file config, a plain config, a note and a sub-folder.
struct ProjectFolder {
    // Deletes the folder from disk when the struct goes, so a ProjectFolder is declared before
    // whatever reads it.
    QTemporaryDir dir;
    ProjectFolder() {
        for (const char *name : {".mcp.json", "notes.json", "readme.md"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            // A non-fatal check, because googletest's ASSERT macros return from the function and
            // cannot be used in a constructor.
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("{}");
        }
        EXPECT_TRUE(QDir(dir.path()).mkdir("sub"));
    }
    // Without a name this is the folder itself.
    QString path(const QString &name = {}) const { return name.isEmpty() ? dir.path() : dir.filePath(name); }
};

// Keeps the row order, so comparing with a list checks the sorting as well as the content.
QStringList namesOf(const FilePickerFolder &folder) {
    QStringList names;
    for (const FilePickerEntry &e : folder.entryRows().rows()) names << e.name;
    return names;
}

} // namespace

TEST(FilePickerFolder, ListsFoldersFirstFilesByTheFiltersAndDotFilesOnlyWhenAsked) {
    ProjectFolder project;
    FilePickerFolder folder;
    folder.setNameFilters({"MCP config (*.json)"});
    ASSERT_TRUE(folder.open(project.path()));
    // "sub" is listed although it does not match *.json: name filters apply to files only.
    // ".mcp.json" does match, but stays out until hidden files are asked for.
    EXPECT_EQ(namesOf(folder), (QStringList{"sub", "notes.json"}));
    // The folder is not opened again after this or the setters below; each change must refresh the
    // rows by itself.
    folder.setShowHidden(true);
    EXPECT_EQ(namesOf(folder), (QStringList{"sub", ".mcp.json", "notes.json"}));
    folder.setNameFilters({});
    EXPECT_EQ(namesOf(folder), (QStringList{"sub", ".mcp.json", "notes.json", "readme.md"}));
    folder.setMode("folder");
    EXPECT_EQ(namesOf(folder), QStringList{"sub"});
    EXPECT_FALSE(folder.open(project.path("readme.md"))) << "a file is not a folder to show";
    // A refused open leaves the earlier folder in place.
    EXPECT_EQ(folder.folder(), QDir::cleanPath(project.path()));
}

TEST(FilePickerFolder, FilterGlobs) {
    // Patterns inside brackets are split at spaces, a bare entry such as "*.gif" is taken as it
    // stands, and several filters join in order. "(*)" gives an empty list, the same as no filter
    // at all.
    const struct { QStringList filters; QStringList globs; } cases[] = {
        {{"MCP config (*.json)"}, {"*.json"}},
        {{"Images (*.png *.jpg)", "*.gif"}, {"*.png", "*.jpg", "*.gif"}},
        {{"All files (*)"}, {}},
        {{}, {}},
    };
    for (const auto &c : cases) EXPECT_EQ(FilePickerFolder::globsOf(c.filters), c.globs) << c.filters.join('|').toStdString();
}

// What Open, Save and Choose answer for what was typed or selected.
TEST(FilePickerFolder, AcceptOpensFoldersAndAnswersFilesByMode) {
    ProjectFolder project;
    const auto action = [](const QVariantMap &a) { return a.value("action").toString(); };
    FilePickerFolder folder;
    folder.setShowHidden(true);
    ASSERT_TRUE(folder.open(project.path()));

    // The first argument is the typed text and the second the selected row, -1 for none. The
    // answer is a map whose "action" tells what to do next, with a "path", "reason" or "question"
    // beside it.
    QVariantMap a = folder.accept(".mcp.json", -1);
    EXPECT_EQ(action(a), "accept");
    EXPECT_EQ(a.value("path").toString(), project.path(".mcp.json"));
    EXPECT_EQ(folder.accept("missing.json", -1).value("reason").toString(), "That file does not exist.");
    EXPECT_EQ(folder.accept("", -1).value("reason").toString(), "Pick a file.");
    // Entering a folder really moves the picker, so relative names typed afterwards start from the
    // new place.
    EXPECT_EQ(folder.accept("~", -1).value("action").toString(), "enter");
    EXPECT_EQ(folder.folder(), QDir::cleanPath(QDir::homePath()));
    EXPECT_EQ(action(folder.accept(project.path("sub"), -1)), "enter");
    EXPECT_EQ(folder.folder(), QDir::cleanPath(project.path("sub")));
    // Resolved against the current folder: from "sub" this leads back to the project, where the
    // row lookups below need to be.
    EXPECT_EQ(action(folder.accept("..", -1)), "enter");
    const int notes = folder.entryRows().indexOf("notes.json");
    ASSERT_GE(notes, 0);
    // With nothing typed, the selected row decides.
    EXPECT_EQ(folder.accept("", notes).value("path").toString(), project.path("notes.json"));
    EXPECT_EQ(folder.activate(folder.entryRows().indexOf("sub")).value("action").toString(), "enter");
    EXPECT_TRUE(folder.canGoUp());
    // Leaves "sub" again, so that the save cases resolve their names in the project folder.
    folder.up();

    folder.setMode("save");
    EXPECT_EQ(folder.acceptLabel(), "Save");
    // A name that does not exist yet is refused when opening but accepted when saving.
    a = folder.accept("new.json", -1);
    EXPECT_EQ(action(a), "accept");
    EXPECT_EQ(a.value("path").toString(), project.path("new.json"));
    a = folder.accept("notes.json", -1);
    EXPECT_EQ(action(a), "confirm") << "a save never replaces a file unasked";
    EXPECT_EQ(a.value("question").toString(), "“notes.json” already exists. Replace it?");
    // The file may be new, but the folder it goes into has to exist.
    EXPECT_EQ(folder.accept("nowhere/x.json", -1).value("reason").toString(), "That folder does not exist.");
    EXPECT_EQ(folder.accept("", -1).value("reason").toString(), "Name the file to save.");
    // Selecting a file offers its name for saving, while selecting a folder keeps what the person
    // typed.
    EXPECT_EQ(folder.fieldTextFor(folder.entryRows().indexOf("notes.json"), "mine.json"), "notes.json");
    EXPECT_EQ(folder.fieldTextFor(folder.entryRows().indexOf("sub"), "mine.json"), "mine.json");

    folder.setMode("folder");
    // In folder mode an empty field means the folder now shown, and a file's name counts as no
    // folder.
    EXPECT_EQ(folder.accept("", -1).value("path").toString(), QDir::cleanPath(project.path()));
    EXPECT_EQ(folder.accept("sub", -1).value("path").toString(), QDir::cleanPath(project.path("sub")));
    EXPECT_EQ(folder.accept("readme.md", -1).value("reason").toString(), "That folder does not exist.");
}

// The app's picker through the navigator, over the root view: a dot-file is listed when asked
// for and picked by selecting it and pressing Open; Cancel answers nothing.
TEST(FilePickerDialog, PicksADotFileAndCancels) {
    ProjectFolder project;
    platform::Registry registry;
    platform::Navigator nav{registry};
    // The global pointer now refers to a local object, so it is set back to null at the end,
    // before nav is destroyed.
    platform::Navigator::setInstance(&nav);
    test::QmlHarness h;
    ASSERT_NE(h.load("Main.qml"), nullptr) << h.errors().join('\n').toStdString();

    QmlPickers pickers;
    // Two levels of optional tell three states apart: outer empty while the pick is running, inner
    // empty after a cancel, and a path after a choice.
    auto picked = std::make_shared<std::optional<std::optional<QString>>>();
    const auto pick = [&](bool hidden) {
        picked->reset();
        platform::FilePickRequest request;
        request.title = "Import";
        request.nameFilters = QStringList{"MCP config (*.json)"};
        request.folder = project.path();
        request.showHidden = hidden;
        // The coroutine takes everything as parameters and captures nothing. Parameters live in
        // its frame, whereas captures would die with this temporary lambda while the pick is still
        // waiting.
        [](QmlPickers &p, platform::FilePickRequest r, std::shared_ptr<std::optional<std::optional<QString>>> out) -> QCoro::Task<> {
            *out = co_await p.pickFile(std::move(r));
        }(pickers, std::move(request), picked);
    };

    pick(true);
    QQuickItem *entry = nullptr;
    // Rows are named after their file and appear some time after the request, so the lookup is
    // repeated until the row is there and visible.
    ASSERT_TRUE(test::waitUntil([&] { return (entry = h.find<QQuickItem>("filePickerEntry_.mcp.json")) && entry->isVisible(); }))
        << h.errors().join('\n').toStdString();
    EXPECT_EQ(h.find<QQuickItem>("filePickerAccept")->property("label").toString(), "Open");
    test::clickItem(entry);
    test::clickItem(h.find<QQuickItem>("filePickerAccept"));
    ASSERT_TRUE(test::waitUntil([&] { return picked->has_value(); }));
    EXPECT_EQ(**picked, std::optional<QString>(project.path(".mcp.json")));
    ASSERT_TRUE(test::waitUntil([&] { return nav.modals().count() == 0; })) << "the picker's modal is closed";

    pick(false);
    // Waiting for a row that must appear shows that the list is filled; only then does the missing
    // dot-file row mean anything.
    ASSERT_TRUE(test::waitUntil([&] { return h.find<QQuickItem>("filePickerEntry_notes.json") != nullptr; }));
    EXPECT_EQ(h.find<QQuickItem>("filePickerEntry_.mcp.json"), nullptr) << "dot-files wait for the switch";
    QQuickItem *cancel = h.find<QQuickItem>("filePickerCancel");
    ASSERT_TRUE(cancel);
    test::clickItem(cancel);
    ASSERT_TRUE(test::waitUntil([&] { return picked->has_value(); }));
    EXPECT_EQ(**picked, std::nullopt);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    // Open modals go first and pending events run while the navigator is still installed.
    nav.modals().clear();
    test::drainEvents();
    platform::Navigator::setInstance(nullptr);
}
