// A new person hands a coding job to the Companion: from an empty home folder they sign up,
// switch Coding on (this computer does not download the coding agent's program, so setting it
// up fails) and ask for a job: the thread says why it cannot run. Then the program is on their
// search path (the walk's stand-in agent): the same ask runs a job on a real folder, whose
// model call goes through the app's loopback bridge to the configured endpoint, and the job's
// steps and result show in the thread.
// Another new person asks for a demo of a page served on this computer: the agent's Chromium is
// driven over DevTools through the steps, the MP4 and its step log are filed in their project,
// and they bring the recordings into their media library and open the video there.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "claimed_port.h"
#include "fake_model_provider.h"
#include "platform/json_fields.h"
#include "services/device/browser/agent_chrome.h"
#include "run_task.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

constexpr const char *kCodingAnswer = "Renamed foo to bar in main.py and the tests pass.";

// The endpoint's side of a walk's Companion chat. The chat's rounds get one call of the walk's
// tool (sent again when the tool's group was not loaded yet), and the tool's answer is told back
// in the walk's words. The companion's own looks run beside the chat on the same endpoint: they
// decide to send nothing, so they never ask for a tool the look was not given. Calls without
// tools (titles, the coding agent's own call) get the walk's plain words.
class ScriptedChat {
public:
    QStringList toolResults;
    QStringList replies;
    std::atomic<int> looks{0};
    virtual ~ScriptedChat() = default;

protected:
    ScriptedChat(FakeModelProvider &provider, QString tool) : _tool(std::move(tool)) {
        provider.completions().handle([this](const RecordedRequest &request) { return answer(request.json()); });
    }
    virtual Json arguments() const = 0;
    virtual QString toldBack(const QString &result) const = 0;
    virtual QString withoutTools(const Json &body) = 0;

private:
    FakeReply answer(const Json &body) {
        FakeReply reply;
        const Json *tools = json::member(body, "tools");
        if (!tools || !tools->is_array() || tools->empty()) {
            reply.stream = FakeModelProvider::textReply({withoutTools(body)}).stream();
            return reply;
        }
        const QString dumped = QString::fromStdString(body.dump());
        if (dumped.contains(QStringLiteral("You are the person's companion on their own computer"))) {
            ++looks;
            reply.stream = FakeModelProvider::textReply({QStringLiteral(R"({"should_send": false, "reason": "busy"})")}).stream();
            return reply;
        }
        // The overnight work (from 04:00 to 06:59) has its own few tools: it is not the chat's turn.
        if (dumped.contains(QStringLiteral("You work overnight for the person while they sleep"))) {
            reply.stream = FakeModelProvider::textReply({QStringLiteral("Nothing to look into tonight.")}).stream();
            return reply;
        }
        const Json *messages = json::member(body, "messages");
        const Json last = messages && messages->is_array() && !messages->empty() ? messages->back() : Json::object();
        if (json::string(last, "role") != u"tool") return call(QStringLiteral("call_%1_%2").arg(_tool).arg(replies.size()));
        const QString result = json::string(last, "content");
        toolResults << result;
        if (result.contains(QStringLiteral("was not in your tool list yet"))) return call(QStringLiteral("call_%1_again").arg(_tool));
        replies << toldBack(result);
        reply.stream = FakeModelProvider::textReply({replies.last()}).stream();
        return reply;
    }
    FakeReply call(const QString &id) const {
        FakeReply reply;
        reply.stream = ProviderChunks()
                           .role()
                           .toolCallStart(0, id, _tool)
                           .toolCallArguments(0, QString::fromStdString(arguments().dump()))
                           .finish(QStringLiteral("tool_calls"))
                           .done()
                           .stream();
        return reply;
    }
    QString _tool;
};

// A coding ask becomes one `code` call; the coding agent's own model call (through the bridge,
// without tools) gets the job's summary.
class CodingModel : public ScriptedChat {
public:
    CodingModel(FakeModelProvider &provider, QString project)
        : ScriptedChat(provider, QStringLiteral("code")), _project(std::move(project)) {}
    int agentCalls = 0;

private:
    Json arguments() const override {
        return Json{{"action", "start"},
                    {"brief", "Rename the function foo to bar in main.py; done when the tests pass."},
                    {"project", toStd(_project)}};
    }
    QString toldBack(const QString &result) const override {
        const Json parsed = parseJson(result.toUtf8());
        QString said = json::text(parsed, "error");
        if (said.isEmpty()) said = json::text(parsed, "result");
        if (said.isEmpty()) said = result.left(200);
        return QStringLiteral("The coding agent said: ") + said;
    }
    QString withoutTools(const Json &body) override {
        // The coding agent's call carries the brief; other tool-less calls (titles) get a word.
        if (!QString::fromStdString(body.dump()).contains(QStringLiteral("Rename the function foo"))) return QStringLiteral("Renaming");
        ++agentCalls;
        return QString::fromUtf8(kCodingAnswer);
    }
    QString _project;
};

// The sandbox's lines of the app's log, which the app silences: a coding agent whose bridge
// was out of reach ran in a network whose set-up failed, and only these lines say how. Every
// message still goes on to the handler before it, so the walk's output is unchanged.
class SandboxLog {
public:
    SandboxLog() {
        const QtMessageHandler before = qInstallMessageHandler(&SandboxLog::handle);
        const std::lock_guard lock(state().mutex);
        state().previous = before;
    }
    ~SandboxLog() {
        QtMessageHandler before;
        {
            const std::lock_guard lock(state().mutex);
            before = state().previous;
        }
        qInstallMessageHandler(before);
    }
    SandboxLog(const SandboxLog &) = delete;
    SandboxLog &operator=(const SandboxLog &) = delete;

    static std::string lines() {
        const std::lock_guard lock(state().mutex);
        if (state().lines.isEmpty()) return "(none)";
        return state().lines.join(QStringLiteral("\n  ")).toStdString();
    }

private:
    // Never destroyed: a thread may still be logging when the walk's object is gone.
    struct State {
        std::mutex mutex;
        QStringList lines;
        QtMessageHandler previous = nullptr;
    };
    static State &state() {
        static State *const s = new State;
        return *s;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text) {
        QtMessageHandler previous;
        {
            const std::lock_guard lock(state().mutex);
            if (text.startsWith(QLatin1String("[sandbox]"))) state().lines << text;
            previous = state().previous;
        }
        if (previous) previous(type, context, text);
        else std::cerr << qPrintable(qFormatLogMessage(type, context, text)) << std::endl;
    }
};

// Not one of the chat's own rounds may refuse the tool the walk asks for.
void expectNothingRefused(const ScriptedChat &model) {
    for (const QString &result : model.toolResults)
        EXPECT_FALSE(result.contains(QStringLiteral("is not available to this agent"))) << result.toStdString();
}

// The wheel over the sheet's left margin, where no control of a card takes it for itself.
void scrollSheetTo(Walk &walk, QQuickWindow *window, QQuickItem *item) {
    QQuickItem *area = walk.find("settings_scroll");
    ASSERT_TRUE(area && item);
    for (int turn = 0; turn < 30; ++turn) {
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QRectF view = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
        if (box.top() >= view.top() && box.bottom() <= view.bottom()) return;
        const QPointF at(view.left() + 6, view.center().y());
        const int step = box.bottom() > view.bottom() ? -120 : 120;
        QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, step), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &wheel);
        QTest::qWait(40);
    }
    // The wheel did not get there (a card under the pointer kept it): drag the sheet's content
    // the rest of the way, as the scroll bar would.
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRectF view = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
    area->setProperty("contentY", area->property("contentY").toReal() + box.center().y() - view.center().y());
    QTest::qWait(200);
    const QRectF moved = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    if (!(moved.top() >= view.top() && moved.bottom() <= view.bottom())) ADD_FAILURE() << "could not scroll to " << item->objectName().toStdString();
}

void openSettings(Walk &walk) {
    walk.click("railItem_2");
    ASSERT_TRUE(walk.wait("desktopAgentView"));
    walk.click("header_settings");
    ASSERT_TRUE(walk.wait("settings_scroll"));
}

TEST(CodingWalk, ACodingJobSaysWhyItCannotRunThenRunsThroughTheBridge) {
    const QString home = TempHome::current()->path();
    ASSERT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "the walk starts from an empty home folder";

    // A folder on the person's search path that holds no coding agent yet, and a real project.
    QTemporaryDir tools;
    QTemporaryDir projectDir;
    ASSERT_TRUE(tools.isValid() && projectDir.isValid());
    qputenv("PATH", (tools.path() + QStringLiteral(":") + qEnvironmentVariable("PATH")).toLocal8Bit());
    const QString project = projectDir.path();
    {
        QFile main(project + QStringLiteral("/main.py"));
        ASSERT_TRUE(main.open(QIODevice::WriteOnly));
        main.write("def foo():\n    return 1\n");
    }

    ConfiguredModelEndpoint endpoint;
    CodingModel model(endpoint.provider(), project);
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("coding.walk@example.com"));
    if (HasFatalFailure()) return;

    // Coding on: the app does not download the program here, so setting it up fails.
    openSettings(walk);
    if (HasFatalFailure()) return;
    QQuickItem *card = walk.wait("coding_agent_card", 30s);
    ASSERT_TRUE(card) << walk.screen().toStdString();
    scrollSheetTo(walk, app.window, walk.find("coding_switch", card));
    if (HasFatalFailure()) return;
    walk.click(walk.find("coding_switch", card));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QStringLiteral("Could not finish setting it up.")); }, 30s))
        << walk.screen().toStdString();
    walk.shot("c01-coding-not-set-up");
    walk.click("settings_close");

    // The ask: the thread says why no job runs.
    walk.type("composer_field", "Please rename foo to bar in my project");
    walk.key(Qt::Key_Return);
    ASSERT_TRUE(walk.waitFor([&] { return model.replies.size() == 1 && walk.showsText(model.replies[0]); }, 120s))
        << "no answer about the coding job; " << walk.screen().toStdString() << "\n  the model was told: "
        << model.toolResults.join(" || ").toStdString();
    walk.shot("c02-not-installed-answer");
    std::cout << "[walk] without the program: " << model.replies[0].toStdString() << std::endl;
    EXPECT_TRUE(model.replies[0].contains("Install the \"codex\" program yourself")) << model.replies[0].toStdString();
    EXPECT_EQ(model.agentCalls, 0);

    // The program is installed on the search path: the job runs on the folder.
    const QString program = tools.path() + QStringLiteral("/codex");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QH_WALK_SOURCE_DIR "/fake_coding_agent.py"), program));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Only now: the app's start-up puts its own logging in front of what comes before it.
    const SandboxLog sandboxLog;
    walk.type("composer_field", "Now please rename foo to bar in my project");
    walk.key(Qt::Key_Return);
    const bool stepSeen = walk.waitFor([&] { return walk.showsText(QStringLiteral("Ran: ls")); }, 120s);
    if (stepSeen) walk.shot("c03-job-step");
    ASSERT_TRUE(walk.waitFor([&] { return model.replies.size() == 2 && walk.showsText(model.replies[1]); }, 180s))
        << "no answer about the job; " << walk.screen().toStdString() << "\n  the model was told: "
        << model.toolResults.join(" || ").toStdString();
    walk.shot("c04-job-result");
    std::cout << "[walk] with the program: " << model.replies[1].toStdString() << std::endl;
    EXPECT_EQ(model.agentCalls, 1) << "the coding agent's model call did not reach the endpoint; the sandbox said:\n  "
                                   << SandboxLog::lines();
    EXPECT_TRUE(model.replies[1].contains(QString::fromUtf8(kCodingAnswer))) << model.replies[1].toStdString();
    EXPECT_TRUE(stepSeen) << "the job's command step never showed in the thread";
    expectNothingRefused(model);
}

// The demo ask becomes one record_app_demo call on the local page.
class DemoModel : public ScriptedChat {
public:
    DemoModel(FakeModelProvider &provider, QString page)
        : ScriptedChat(provider, QStringLiteral("record_app_demo")), _page(std::move(page)) {}

private:
    Json arguments() const override {
        const Json steps = Json::array({Json{{"action", "waitFor"}, {"target", "Plant diary"}},
                                        Json{{"action", "type"}, {"target", "Plant name"}, {"text", "Fern"}, {"caption", "Name the plant"}},
                                        Json{{"action", "click"}, {"target", "Add plant"}},
                                        Json{{"action", "waitFor"}, {"target", "Fern is in the diary"}},
                                        Json{{"action", "wait"}, {"ms", 400}}});
        return Json{{"url", toStd(_page)}, {"title", "Plant diary demo"}, {"aspect", "16:9"}, {"steps", steps}};
    }
    QString toldBack(const QString &result) const override {
        const Json parsed = parseJson(result.toUtf8());
        if (!json::isTrue(parsed, "ok")) return QStringLiteral("The recording failed: ") + json::text(parsed, "error");
        return QStringLiteral("Recorded %1 ms to %2")
            .arg(json::truncatedInt(json::member(parsed, "durationMs")).value_or(0))
            .arg(json::text(parsed, "path"));
    }
    QString withoutTools(const Json &) override { return QStringLiteral("Plant diary demo"); }
    QString _page;
};

// The yes of an approval card, whatever its words.
QQuickItem *approveButton(QQuickWindow *window) {
    static const QRegularExpression yes(QStringLiteral("_(approve|allow|once)$"));
    QQuickItem *found = nullptr;
    visit(window->contentItem(), [&](QQuickItem *item) {
        if (!found && yes.match(item->objectName()).hasMatch() && item->isEnabled()) found = item;
        return found != nullptr;
    });
    return found;
}

constexpr const char *kPlantPage = R"(<!doctype html><html><head><title>Plant diary</title>
<style>body{font:20px sans-serif;margin:60px;background:#f4f7f2}button,input{font-size:20px;padding:8px}</style></head>
<body><h1>Plant diary</h1><input placeholder="Plant name" id="n"> <button id="b">Add plant</button><ul id="l"></ul>
<script>document.getElementById('b').onclick=function(){var li=document.createElement('li');
li.textContent=document.getElementById('n').value+' is in the diary';document.getElementById('l').appendChild(li);};</script>
</body></html>)";

TEST(CodingWalk, ADemoOfALocalPageIsFiledAndOpensFromTheLibrary) {
    if (AgentChrome::findBrowserProgram().isEmpty()) GTEST_SKIP() << "no Chromium-family browser installed";
    const QString home = TempHome::current()->path();
    ASSERT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "the walk starts from an empty home folder";
    // The agent browser, headless as root on this machine.
    qputenv("QH_TEST_AGENT_CHROME_FLAGS", "--headless --no-sandbox --disable-gpu --disable-background-networking "
                                          "--disable-component-update --disable-sync");
    // The browser ends with the app that holds its pipe; the walk's flags end with the walk.
    struct EndBrowser {
        ~EndBrowser() { qunsetenv("QH_TEST_AGENT_CHROME_FLAGS"); }
    } endBrowser;

    // The page, served on this computer.
    FakeServer site;
    site.on("GET", "/plants").reply(200, kPlantPage, {{"Content-Type", "text/html; charset=utf-8"}});
    const QString page = QStringLiteral("http://127.0.0.1:%1/plants").arg(site.port());

    ConfiguredModelEndpoint endpoint;
    DemoModel model(endpoint.provider(), page);
    FolderPickerStandIn picker;
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("demo.walk@example.com"));
    if (HasFatalFailure()) return;

    // The ask, in the Companion chat.
    walk.click("railItem_2");
    ASSERT_TRUE(walk.wait("desktopAgentView"));
    walk.type("composer_field", "Record a short demo of my plant diary page");
    walk.key(Qt::Key_Return);
    bool approved = false;
    const auto recorded = [&]() -> std::optional<Json> {
        for (const QString &result : std::as_const(model.toolResults))
            if (result.contains(QStringLiteral("\"tool\":\"record_app_demo\""))) return parseJson(result.toUtf8());
        return std::nullopt;
    };
    ASSERT_TRUE(walk.waitFor([&] {
        if (recorded()) return true;
        if (QQuickItem *yes = approveButton(app.window); yes && !approved) {
            approved = true;
            walk.click(yes);
        }
        return false;
    }, 180s)) << "no recording; " << walk.screen().toStdString() << "\n  the model was told: "
              << model.toolResults.join(" || ").toStdString();
    walk.waitFor([&] { return !model.replies.isEmpty() && walk.showsText(model.replies.last()); }, 30s);
    walk.shot("c05-demo-recorded");
    const Json answer = *recorded();
    ASSERT_TRUE(json::isTrue(answer, "ok")) << answer.dump();
    // The companion looks in on its first tick after the ask, on the same endpoint.
    EXPECT_TRUE(walk.waitFor([&] { return model.looks > 0; }, 120s)) << "the companion never looked in";

    // The MP4 and its step log side by side in the person's project.
    const QString video = json::text(answer, "file");
    ASSERT_TRUE(video.endsWith(QStringLiteral(".mp4")) && QFileInfo(video).size() > 1000) << video.toStdString();
    QString manifestPath = video;
    manifestPath.chop(4);
    manifestPath += QStringLiteral(".demo.json");
    QFile manifestFile(manifestPath);
    ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly)) << manifestPath.toStdString();
    const Json manifest = parseJson(manifestFile.readAll());
    EXPECT_EQ(json::text(manifest, "url"), page);
    const Json *events = json::array(json::member(manifest, "events"));
    ASSERT_TRUE(events && events->size() == 5) << manifest.dump();
    for (const Json &e : *events) EXPECT_FALSE(e.contains("error")) << e.dump();

    // The recordings brought into the media library, and the video opened there.
    picker.folder = QFileInfo(video).absolutePath();
    walk.click("railItem_4");
    ASSERT_TRUE(walk.wait("mediaLibraryScreen")) << walk.screen().toStdString();
    QQuickItem *add = nullptr;
    ASSERT_TRUE(walk.waitFor([&] {
        add = walk.find("libraryAddFirst");
        if (!add || !add->isVisible()) add = walk.find("libraryAddMedia");
        return add && add->isVisible();
    }, 60s)) << walk.screen().toStdString();
    walk.click(add);
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Add media to your library"); }, 20s)) << walk.screen().toStdString();
    walk.click(walk.wait("importBrowse"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("What should we bring in?"); }, 30s)) << walk.screen().toStdString();
    walk.click("importStart");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Your media is in the library"); }, 60s)) << walk.screen().toStdString();
    walk.click("importDone");
    QQuickItem *tile = nullptr;
    ASSERT_TRUE(walk.waitFor([&] { return (tile = walk.findPrefix("libraryTile_")) != nullptr; }, 30s)) << walk.screen().toStdString();
    walk.shot("c06-demo-in-library");
    walk.click(tile);
    ASSERT_TRUE(walk.wait("libraryDetail"));
    EXPECT_TRUE(walk.waitFor([&] { return walk.showsText(QFileInfo(video).fileName()) || walk.showsText(QStringLiteral("plant-diary-demo")); }, 10s))
        << walk.screen().toStdString();
    walk.click("detailOpen");
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *p = walk.find("libraryPreview");
        return p && p->isVisible() && !walk.showsText("No preview for this file type.");
    }, 20s)) << walk.screen().toStdString();
    QTest::qWait(1500);
    walk.shot("c07-demo-playing");
    walk.click("previewClose");
    expectNothingRefused(model);
}

} // namespace

