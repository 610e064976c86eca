// A new person's whole path through the real application, from an empty home folder to an
// agent turn whose file deletion they approve: the intro, the welcome screen, the sign-in page
// in a "browser" (a network client), the onboarding screens without a photo, the desktop shell,
// and two turns against a fake OpenAI-compatible endpoint. Every step is found and done the way
// a person would: by the screen's objects, with real clicks and keys.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

#include "fake_model_provider.h"
#include "walk.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "run_task.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// The endpoint's side of two turns: list the folder, then delete the file; after each tool result
// it says what happened. It records what the model was told.
class ScriptedModel {
public:
    explicit ScriptedModel(FakeModelProvider &provider) {
        provider.completions().handle([this](const RecordedRequest &request) { return answer(request.json()); });
    }
    QString target;
    QStringList toolResults;

private:
    static Json lastMessage(const Json &body) {
        const Json *messages = json::member(body, "messages");
        return messages && messages->is_array() && !messages->empty() ? messages->back() : Json::object();
    }
    FakeReply answer(const Json &body) {
        if (auto quiet = FakeModelProvider::ownTimeLook(body)) return *quiet;
        const Json last = lastMessage(body);
        FakeReply reply;
        if (json::string(last, "role") == u"tool") {
            const QString result = json::string(last, "content");
            toolResults << result;
            if (toolResults.size() % 2 == 1) {
                reply.stream = ProviderChunks()
                                   .role()
                                   .toolCallStart(0, QStringLiteral("call_delete"), QStringLiteral("file_op"))
                                   .toolCallArguments(0, QString::fromStdString(
                                                             Json{{"action", "delete"}, {"path", target.toStdString()}}.dump()))
                                   .finish(QStringLiteral("tool_calls"))
                                   .done()
                                   .stream();
            } else {
                const bool denied = result.contains(QStringLiteral("denied"), Qt::CaseInsensitive) ||
                                    result.contains(QStringLiteral("declined"), Qt::CaseInsensitive) ||
                                    result.contains(QStringLiteral("refused"), Qt::CaseInsensitive);
                reply.stream = FakeModelProvider::textReply({denied ? QStringLiteral("Kept it, as you asked.")
                                                                    : QStringLiteral("Done: the old notes are in the Trash.")})
                                   .stream();
            }
            return reply;
        }
        reply.stream = ProviderChunks()
                           .role()
                           .toolCallStart(0, QStringLiteral("call_list"), QStringLiteral("list_dir"))
                           .toolCallArguments(0, QString::fromStdString(
                                                     Json{{"path", QFileInfo(target).absolutePath().toStdString()}}.dump()))
                           .finish(QStringLiteral("tool_calls"))
                           .done()
                           .stream();
        return reply;
    }
};

TEST(NewcomerWalk, FromAnEmptyHomeToAnApprovedDeletion) {
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";

    ConfiguredModelEndpoint endpoint;
    ScriptedModel model(endpoint.provider());
    SignInBrowserStandIn browser;
    auto app = std::make_unique<RunningApp>();
    ASSERT_TRUE(app->start());
    QQuickWindow *window = app->window;
    Walk walk(window);

    signUpAndEnter(walk, browser.page(), QStringLiteral("newcomer@example.com"));
    if (HasFatalFailure()) return;

    // The desktop shell, live: rail, title bar, and the agent one click away.
    walk.shot("07-shell");
    {
        // Text that names no face of its own takes the theme's, not the system's.
        const QString system = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
        QStringList strays;
        visit(window->contentItem(), [&](QQuickItem *item) {
            if (!item->inherits("QQuickText") || item->property("text").toString().trimmed().isEmpty()) return false;
            const QString drawn = QFontInfo(item->property("font").value<QFont>()).family();
            if (drawn == system) strays << item->property("text").toString().simplified();
            return false;
        });
        EXPECT_TRUE(strays.isEmpty()) << "drawn in " << system.toStdString() << ": "
                                      << strays.join(QStringLiteral(" | ")).toStdString();
    }

    // Explore, with nothing anywhere yet: a way to make something, not a blank page. Its create
    // button opens the characters and scenes with their create menu already up.
    walk.click("railItem_1");
    ASSERT_TRUE(walk.wait("exploreEmpty", 30s)) << walk.screen().toStdString();
    walk.shot("07b-explore-empty");
    walk.click("exploreEmptyStories");
    ASSERT_TRUE(walk.wait("charactersScenariosLibraryView", 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.wait("createCharacterEntry", 20s)) << walk.screen().toStdString();
    platform::Navigator::instance().back();
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("createOptionsSheet"); }, 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.wait("libraryCreate")) << walk.screen().toStdString();
    walk.click("libraryBack");
    ASSERT_TRUE(walk.wait("exploreStories", 20s)) << "the header's own way in; " << walk.screen().toStdString();

    walk.click("railItem_2");
    ASSERT_TRUE(walk.wait("desktopAgentView"));

    // A file to tidy away.
    const QString folder = TempHome::current()->path() + QStringLiteral("/Documents/notes");
    ASSERT_TRUE(QDir().mkpath(folder));
    model.target = folder + QStringLiteral("/old notes.txt");
    for (const QString &path : {model.target}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("last year's list\n");
    }
    const QString trashed = TempHome::current()->path() + QStringLiteral("/.local/share/Trash/files/old notes.txt");

    // First turn: the person approves the deletion.
    walk.type("composer_field", "Please delete my old notes file in Documents/notes");
    walk.key(Qt::Key_Return);
    QQuickItem *yes = nullptr;
    ASSERT_TRUE(walk.waitFor([&] { return (yes = walk.answerButton("Delete")) != nullptr; }, 40s))
        << "no approval card; " << walk.screen().toStdString() << "\n  the model was told: "
        << model.toolResults.join(QStringLiteral(" || ")).toStdString();
    walk.shot("08-approval");
    walk.click(yes);
    ASSERT_TRUE(walk.waitFor([&] { return QFile::exists(trashed) && !QFile::exists(model.target); }, 30s))
        << "the file is not in the Trash; " << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Done: the old notes are in the Trash."); }, 30s))
        << "the reply is not shown; " << walk.screen().toStdString();

    // Second turn: the person keeps the file, and the model is told it was denied.
    {
        QFile file(model.target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this year's list\n");
    }
    walk.type("composer_field", "Delete the new notes file too");
    walk.key(Qt::Key_Return);
    QQuickItem *keep = nullptr;
    ASSERT_TRUE(walk.waitFor([&] { return (keep = walk.answerButton("Keep it")) != nullptr; }, 40s))
        << "no approval card; " << walk.screen().toStdString();
    walk.click(keep);
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Kept it, as you asked."); }, 30s))
        << "the reply is not shown; " << walk.screen().toStdString();
    walk.shot("09-kept");
    EXPECT_TRUE(QFile::exists(model.target)) << "a kept file stays";
    QStringList threads;
    visit(window->contentItem(), [&](QQuickItem *item) {
        if (item->objectName().startsWith(QStringLiteral("agentThread_"))) threads << item->objectName();
        return false;
    });
    EXPECT_EQ(threads.size(), 1) << "one conversation, one row in the list: " << threads.join(u' ').toStdString();
    ASSERT_EQ(model.toolResults.size(), 4);
    EXPECT_TRUE(model.toolResults[3].contains(QStringLiteral("denied"), Qt::CaseInsensitive))
        << model.toolResults[3].toStdString();

    // A window 540 wide closes the thread list by itself, so the composer keeps its room; a
    // wide window shows it again.
    const QSize wide = window->size();
    window->resize(540, 900);
    QQuickItem *sidebar = walk.find("agentSidebar");
    ASSERT_TRUE(sidebar);
    ASSERT_TRUE(walk.waitFor([&] { return sidebar->width() == 0; }, 10s)) << "the list stays open at 540";
    QQuickItem *field = walk.wait("composer_field");
    ASSERT_TRUE(field);
    // The field takes the room once the layout has run after the list closed.
    EXPECT_TRUE(walk.waitFor([&] { return field->width() > 250; }, 5s)) << "the composer's field has no room: " << field->width();
    walk.shot("10-narrow");
    window->resize(wide);
    EXPECT_TRUE(walk.waitFor([&] { return sidebar->width() == 268; }, 10s)) << "the list comes back when wide";

    // The start-up bench times later starts from the home this walk made.
    if (const QString keep = qEnvironmentVariable("QH_WALK_KEEP_HOME"); !keep.isEmpty()) {
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QDir from(TempHome::current()->path());
        QDirIterator it(from.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo entry(it.next());
            const QString to = keep + u'/' + from.relativeFilePath(entry.filePath());
            if (entry.isSymLink()) continue;
            if (entry.isDir()) ASSERT_TRUE(QDir().mkpath(to)) << to.toStdString();
            else ASSERT_TRUE(QDir().mkpath(QFileInfo(to).path()) && QFile::copy(entry.filePath(), to)) << to.toStdString();
        }
    }
}

} // namespace
