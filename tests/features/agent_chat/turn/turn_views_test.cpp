/*
 * Checks how a turn's steps are drawn: the activity log with its rows, diffs and browser Stop, the
 * pictures attached to steps, and the small markers around a reply. Stored event maps go through
 * the same parsing and item building as a turn's events, and the resulting map is handed to QML as
 * the log property. Tests then find items by object name and read their properties after frames
 * have run, because visibility and layout follow a property change later. Most of them finish by
 * requiring that QML reported no errors.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include "core/quarnhold_paths.h"
#include "features/agent_chat/turn/steps/activity_log_view.h"
#include "features/agent_chat/turn/steps/diff_block_format.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "common/app_fonts.h"
#include "run_task.h"

using namespace qh;

namespace {

// The log's view data from stored event maps (their "type" words), as a turn's events give it.
QVariantMap logOf(const QVariantList &events, bool live, bool finished) {
    QList<AnswerEngineEventPtr> parsed;
    // The event name is passed as absent, so the parser has to take the kind from the "type" word
    // in the body. The round trip through compact JSON gives it the same shape as stored text.
    for (const QVariant &v : events)
        parsed << AnswerEngineEvent::fromSse(std::nullopt, parseJson(QJsonDocument::fromVariant(v).toJson(QJsonDocument::Compact)));
    return ActivityLogView::viewData(AgentActivityLog::buildItems(parsed), live, std::nullopt, finished, false, {});
}

// A diff whose body imitates diff syntax. "--- retired" is the removal of the line "-- retired"
// and not a file header, and " - listed" is a context line that starts with a dash. The hunk
// header promises four lines on both sides: three context lines plus one removed, and three plus
// one added.
const char *kDiff =
    "diff --git a/src/app.sql b/src/app.sql\n"
    "--- a/src/app.sql\n"
    "+++ b/src/app.sql\n"
    "@@ -8,4 +8,4 @@ setup\n"
    " SELECT 1;\n"
    "--- retired\n"
    "+-- kept\n"
    " \tSELECT 2;\n"
    " - listed\n";

QVariantMap toolCall(const QString &name, const QString &status, const QString &exec, const QVariantMap &args,
                     const QString &result = {}) {
    QVariantMap m{{"type", "tool_call"}, {"tool_name", name}, {"status", status}, {"execution_id", exec}, {"arguments", args}};
    // Leaves the key out when there is no result, so the log sees a missing preview and not an
    // empty one.
    if (!result.isEmpty()) m.insert("result_preview", result);
    return m;
}

TEST(TurnViews, DiffBlockDrawsCountsRowsAndTheFooter) {
    AppFonts::loadApplicationFonts();
    test::QmlHarness h;
    const QVariantList lines = DiffBlockFormat::parse(kDiff);
    QObject *view = h.load("AgentDiffView.qml", {{"lines", lines}, {"path", DiffBlockFormat::pathFrom(kDiff)},
                                                  {"maxLines", 4}, {"width", 360}});
    ASSERT_NE(view, nullptr) << h.errors().join('\n').toStdString();
    EXPECT_EQ(h.find("diffPath")->property("text").toString(), "src/app.sql");
    // Counting by the first character alone, without knowing that the hunk has begun, would take
    // "--- retired" for a header and lose the removal. The minus in the next check is U+2212, not
    // a hyphen.
    EXPECT_EQ(h.find("diffAdded")->property("text").toString(), "+1");
    EXPECT_EQ(h.find("diffRemoved")->property("text").toString(), "\u22121");
    // The hunk line and its five body lines make six rows; maxLines is 4, so two are left for the
    // footer and the last drawn row is diffRow3.
    EXPECT_EQ(h.find("diffFooter")->property("text").toString(), "\u2026 2 more lines");
    ASSERT_NE(h.find("diffRow3"), nullptr);
    EXPECT_EQ(h.find("diffRow4"), nullptr);
    EXPECT_TRUE(h.savePng("diff_block.png"));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST(TurnViews, ActivityLogHeaderOpensIntoRowsAndDetails) {
    const QVariantList events{
        QVariantMap{{"type", "thinking_step"}, {"step", QVariantMap{{"step", 1}, {"step_id", "r1"}, {"tool", "reasoning"},
                                                                     {"details", "Looking at the schema first."}, {"status", "completed"}}}},
        toolCall("web_search", "completed", "e1", {{"query", "sqlite comments"}},
                 R"({"results":[{"url":"https://sqlite.org/lang_comment.html","title":"SQL comments"}]})"),
        toolCall("edit_file", "completed", "e2", {{"path", "src/app.sql"}}, kDiff),
        toolCall("run_command", "failed", "e3", {{"command", "make test"}}),
    };
    AppFonts::loadApplicationFonts();
    test::QmlHarness h;
    const QVariantMap log = logOf(events, false, true);
    QObject *view = h.load("AgentActivityLog.qml", {{"log", log}, {"width", 420}});
    ASSERT_NE(view, nullptr) << h.errors().join('\n').toStdString();
    ASSERT_NE(h.find("activity_row_text"), nullptr);
    // The search, the edit and the command are counted under separate words, and the reasoning
    // step is not counted. The failed command still counts as a used tool.
    EXPECT_EQ(h.find("activity_row_text")->property("text").toString(), "Ran 1 search, made 1 edit, used 1 tool");
    EXPECT_TRUE(h.find<QQuickItem>("activityFailedMark")->isVisible());
    // While collapsed the steps item exists but is hidden, so the check is on visibility and not
    // on a null lookup.
    EXPECT_FALSE(h.find<QQuickItem>("activity_steps")->isVisible());

    view->setProperty("expanded", true);
    // Row keys are built from the execution id, "tool_" plus "e2". Opening this row is what brings
    // the diff view into being for the check below.
    QMetaObject::invokeMethod(view, "toggleRow", Q_ARG(QVariant, QVariant("tool_e2")));
    ASSERT_TRUE(h.waitForFrames(2));
    EXPECT_TRUE(h.find<QQuickItem>("activity_steps")->isVisible());
    ASSERT_NE(h.find("row_tool_e3"), nullptr);
    ASSERT_NE(h.find("agentDiffView"), nullptr);
    // The log grows over a quarter second.
    auto *logItem = h.find<QQuickItem>("agentActivityLog");
    // Polls frame by frame, at most 60 times, because the height is animated; reading it right
    // after expanding would measure a log that is still growing.
    for (int i = 0; i < 60 && logItem->implicitHeight() < 150; ++i) h.waitForFrames(1);
    const int fullHeight = int(logItem->implicitHeight());
    EXPECT_GT(fullHeight, 150);  // header, four rows and an open diff
    // The view and the window both take the full height, so the saved picture isn't cut off.
    view->setProperty("height", fullHeight);
    h.window()->resize(420, fullHeight);
    EXPECT_TRUE(h.savePng("activity_log.png"));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// While live, only the step the turn works on now shimmers; in a narrow window every row is a
// finger's height.
TEST(TurnViews, TheLiveStepShimmersAndNarrowWindowsGetTallRows) {
    const QVariantList events{toolCall("web_search", "completed", "e1", {{"query", "a"}}),
                              toolCall("run_command", "running", "e2", {{"command", "make"}}),
                              toolCall("read_file", "running", "e3", {{"path", "notes.txt"}})};
    AppFonts::loadApplicationFonts();
    test::QmlHarness h;
    QObject *view = h.load("AgentActivityLog.qml", {{"log", logOf(events, true, false)}, {"width", 420}, {"expanded", true}});
    ASSERT_NE(view, nullptr) << h.errors().join('\n').toStdString();
    h.window()->resize(800, 400);
    ASSERT_TRUE(h.waitForFrames(2));
    // Rows that don't shimmer may lack the inner item altogether, so a missing row, a missing
    // child and a hidden child all read as false.
    const auto shimmering = [&](const char *row) {
        auto *item = h.find<QQuickItem>(row);
        auto *shimmer = item ? item->findChild<QQuickItem *>("activeStep") : nullptr;
        return shimmer && shimmer->isVisible();
    };
    EXPECT_FALSE(shimmering("row_tool_e1"));
    // e2 is still marked running, but a later step is running too, and the shimmer goes to the
    // last one.
    EXPECT_FALSE(shimmering("row_tool_e2"));
    EXPECT_TRUE(shimmering("row_tool_e3"));
    EXPECT_EQ(h.find<QQuickItem>("step_tool_e1")->height(), 30);

    // The same row is 30 high in the 800 wide window and 44 in the 480 wide one. The data does not
    // change, so the new height has to come from a binding to the size.
    h.window()->resize(480, 400);
    ASSERT_TRUE(h.waitForFrames(2));
    EXPECT_EQ(h.find<QQuickItem>("step_tool_e1")->height(), 44);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// A browser run in progress has a Stop of its own on the log, which asks the host to stop the
// step; once the run answered, or the turn is over, the Stop is gone.
TEST(TurnViews, ABrowserRunHasItsOwnStopWhileItRuns) {
    const QVariantMap browse{{"type", "tool_call"}, {"tool_name", "browse"}, {"status", "running"},
                             {"execution_id", "e2"}, {"arguments", QVariantMap{{"task", "Find the opening hours"}}}};
    const QVariantList running{toolCall("web_search", "completed", "e1", {{"query", "a"}}), browse};
    QVariantMap answered = browse;
    answered["status"] = "stopped";
    // The Stop needs three things together: the tool is browse, its status is still running, and
    // the turn is live. Each false case below takes away one of them. The call passes finished as
    // the opposite of live.
    const struct {
        QVariantList events;
        bool live;
        bool browsing;
    } cases[] = {
        {running, true, true},
        {{running[0], answered}, true, false},
        {running, false, false},
        {{toolCall("run_command", "running", "e3", {{"command", "make"}})}, true, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(logOf(c.events, c.live, !c.live).value("browsing").toBool(), c.browsing) << c.live;

    AppFonts::loadApplicationFonts();
    test::QmlHarness h;
    QObject *view = h.load("AgentActivityLog.qml", {{"log", logOf(running, true, false)}, {"width", 420}});
    ASSERT_NE(view, nullptr) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(h.waitForFrames(2));
    // The QML signal reaches a counter through an action's trigger slot.
    QAction relay;
    int asked = 0;
    QObject::connect(&relay, &QAction::triggered, [&] { ++asked; });
    // A signal declared in QML has no C++ member pointer, so it is connected by its name.
    QObject::connect(view, SIGNAL(stopBrowsing()), &relay, SLOT(trigger()));
    auto *stop = h.find<QQuickItem>("browseStop");
    ASSERT_TRUE(stop && stop->isVisible());
    EXPECT_EQ(stop->property("text").toString(), "Stop");
    test::clickItem(stop);
    EXPECT_TRUE(test::waitUntil([&] { return asked == 1; }));
    // Replacing the whole log must hide the existing Stop rather than rebuild it, because the
    // pointer found earlier is read again below.
    view->setProperty("log", logOf({running[0], answered}, true, false));
    ASSERT_TRUE(h.waitForFrames(1));
    EXPECT_FALSE(stop->isVisible());
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST(TurnViews, StepShotsLoadOnlyInsideTheProductFolder) {
    const QString root = QuarnholdPaths::root();
    QDir().mkpath(root + "/.agent-cache/browser/r1");
    // The files are empty but do exist, so a rejected path is rejected for its location and not
    // because the file is missing.
    QFile(root + "/.agent-cache/browser/r1/1.png").open(QIODevice::WriteOnly);
    QTemporaryDir outside;
    QFile(outside.filePath("x.png")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(ActivityLogView::shotSource(".agent-cache/browser/r1/1.png").toString().startsWith("file://"));
    EXPECT_EQ(ActivityLogView::shotSource("https://cdn/x.png"), QVariant("https://cdn/x.png"));
    // The relative path climbs out of the product folder with "..", so the resolved place has to
    // be checked and not just the text.
    EXPECT_TRUE(ActivityLogView::shotSource(QDir(root).relativeFilePath(outside.filePath("x.png"))).isNull());
    EXPECT_TRUE(ActivityLogView::shotSource("HTTPS://cdn/x.png").isNull());  // only "http" marks a web address

    const QVariantMap live = logOf(
        {QVariantMap{{"type", "thinking_step"},
                     {"step", QVariantMap{{"step", 2}, {"tool", "browser"}, {"summary", "Opening the page"},
                                          {"image", ".agent-cache/browser/r1/1.png"}, {"status", "running"}}}}},
        true, false);
    EXPECT_EQ(live.value("headerText").toString(), QString("Opening the page"));
    // Uses the picture created above: the live log resolves the step's relative path the same way
    // shotSource does.
    EXPECT_TRUE(live.value("latestShot").toMap().value("source").toString().endsWith("/r1/1.png"));
}

} // namespace

namespace {

// Covers four small pieces in turn, each with a harness of its own, so that items and errors from
// one can't be found while checking the next.
TEST(TurnMarkers, StoppedLineRunBriefWaitingAndPlaceholder) {
    {
        test::QmlHarness h;
        QObject *line = h.load("StoppedReplyLine.qml", {{"width", 320}});
        ASSERT_NE(line, nullptr) << h.errors().join('\n').toStdString();
        EXPECT_FALSE(h.find<QQuickItem>("continueButton")->isVisible());
        // With an action, Continue sits 8 after the words.
        line->setProperty("onContinue", QVariant::fromValue(h.engine().evaluate(QStringLiteral("(function() {})"))));
        auto *button = h.find<QQuickItem>("continueButton");
        auto *words = h.find<QQuickItem>("stoppedText");
        ASSERT_TRUE(button->isVisible());
        h.grab();  // lays the rows out again
        EXPECT_DOUBLE_EQ(button->mapToItem(words, QPointF(0, 0)).x() - words->width(), 8.0);
        // A thread narrowing and widening again (a window resized, a side panel opening) wraps
        // the words without a binding loop, and never gives them a negative width.
        for (const qreal width : {320.0, 140.0, 60.0, 0.0, 90.0, 320.0}) {
            line->setProperty("width", width);
            h.grab();
            EXPECT_GE(words->width(), 0.0) << width;
            EXPECT_LE(words->width(), std::max(0.0, width - 19 - button->width() - 8) + 0.5) << width;
        }
        EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    }
    {
        test::QmlHarness h;
        QObject *brief = h.load("RunBriefRow.qml", {{"brief", "  Post the weekly recap.  "}, {"width", 320}});
        ASSERT_NE(brief, nullptr) << h.errors().join('\n').toStdString();
        EXPECT_FALSE(brief->property("open").toBool());
        // The brief is shown without its surrounding spaces and starts closed.
        EXPECT_EQ(h.find("runBriefText")->property("text").toString(), "Post the weekly recap.");
    }
    {
        test::QmlHarness h;
        QObject *w = h.load("WaitingPhraseText.qml");
        ASSERT_NE(w, nullptr) << h.errors().join('\n').toStdString();
        EXPECT_EQ(h.find("waitingPhrase")->property("text").toString(), "Waiting for your companion.");
    }
    for (const bool busy : {true, false}) {
        test::QmlHarness h;
        QObject *p = h.load("AgentMediaPlaceholder.qml", {{"label", "Rendering your video\u2026"}, {"busy", busy}, {"width", 320}});
        ASSERT_NE(p, nullptr) << h.errors().join('\n').toStdString();
        // The label is shown only while the work runs; afterwards it gives way to a fixed text,
        // whatever label was passed.
        EXPECT_EQ(h.find("placeholderText")->property("text").toString(),
                  busy ? "Rendering your video\u2026" : "Preview unavailable");
        // The picture area keeps 16:9: a width of 320 gives 180, and 12 more make 192.
        EXPECT_NEAR(h.find<QQuickItem>("agentMediaPlaceholder")->implicitHeight(), 320 / (16.0 / 9) + 12, 0.5);
    }
}

} // namespace
