// A new person's journal, through the real application: from an empty home folder they sign up,
// land on the journal, write an entry with a picture, read its analysis from the model endpoint
// they configured, edit the entry, mark a next move done, hide it and bring it back; after a
// restart the entry is still theirs, and without a model a new entry says it could not be analysed.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <optional>

#include "fake_model_provider.h"
#include "platform/json_fields.h"
#include "platform/os/pickers.h"
#include "server/model/model_settings.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// The home folder a restarted walk runs in (set by the first run for its child).
constexpr const char *kJournalHomeVariable = "QH_JOURNAL_WALK_HOME";

const char *const kWritten = "Woke before the alarm and sat with my tea while the street was still dark";
const char *const kEdited = "Woke before the alarm and sat with my tea, then walked to the river";

// The model endpoint's analysis of any entry: the seven dimensions and two next moves.
Json analysisAnswer() {
    Json chakras = Json::array();
    const char *names[] = {"Crown Chakra", "Third Eye Chakra", "Throat Chakra", "Heart Chakra",
                           "Solar Plexus Chakra", "Sacral Chakra", "Root Chakra"};
    const double scores[] = {0.2, 0.4, -0.3, 0.6, -0.1, 0.1, -0.5};
    for (int i = 0; i < 7; ++i)
        chakras.push_back({{"name", names[i]}, {"score", scores[i]}, {"engaged", true},
                           {"attributes", {"steady"}}, {"explanation", "It shows in how you began the day."}});
    return Json{{"title", "A quiet start"},
                {"analysis", "You gave the morning room before it asked anything of you. Keep that first quiet hour."},
                {"chakras", chakras},
                {"next_moves",
                 {{{"text", "Walk to the river before lunch"}, {"kind", "body"}, {"effort_min", 20}, {"when", "now"}},
                  {{"text", "Tell Sam about the morning"}, {"kind", "connect"}, {"effort_min", 5}, {"when", "tonight"}}}},
                {"keywords", {"morning", "tea"}},
                {"emotions", {"calm"}}};
}

// The endpoint answers journal analyses (JSON, not streamed) and counts them.
class JournalModel {
public:
    explicit JournalModel(FakeModelProvider &provider) {
        provider.completions().handle([this](const RecordedRequest &request) {
            ++analyses;
            const Json answer = {{"id", "cmpl-1"},
                                 {"object", "chat.completion"},
                                 {"choices", {{{"index", 0},
                                               {"message", {{"role", "assistant"}, {"content", analysisAnswer().dump()}}},
                                               {"finish_reason", "stop"}}}}};
            Q_UNUSED(request);
            return FakeReply::jsonValue(200, answer);
        });
    }
    int analyses = 0;
};

// The system's file dialog, answering the picture the person would pick.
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

// Unlocks the journal when it opened locked (this computer has no screen lock: it opens at once).
void unlockIfLocked(Walk &walk) {
    if (walk.waitFor([&] { return walk.find("journalLockedState") != nullptr; }, 2s)) {
        walk.click("journalUnlock");
        ASSERT_TRUE(walk.waitFor([&] { return walk.find("journalLockedState") == nullptr; }))
            << "still locked; " << walk.screen().toStdString();
    }
}

TEST(JournalWalk, WriteAnalyseMoveEditHideAndRestart) {
    if (!qEnvironmentVariableIsEmpty(kJournalHomeVariable)) GTEST_SKIP() << "the restarted half runs in its own process";
    const QString home = TempHome::current()->path();
    ASSERT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "the walk starts from an empty home folder";

    ConfiguredModelEndpoint endpoint;
    JournalModel model(endpoint.provider());
    SignInBrowserStandIn browser;

    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("journal.walk@example.com"));
    if (HasFatalFailure()) return;

    // The person lands on the journal.
    ASSERT_TRUE(walk.wait("desktopJournalView")) << "did not land on the journal";
    unlockIfLocked(walk);
    if (HasFatalFailure()) return;
    walk.shot("j01-journal");

    // An entry with a picture.
    const QString picture = home + QStringLiteral("/Pictures/dawn.png");
    QDir().mkpath(QFileInfo(picture).absolutePath());
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor(0xE8, 0xA8, 0x6B));
    ASSERT_TRUE(image.save(picture));
    PicturePicker picker(picture);
    platform::Pickers::setCurrent(&picker);
    walk.type("journalComposerField", QString::fromLatin1(kWritten));
    walk.click("journalAttachImage");
    ASSERT_TRUE(walk.wait("journalAttachmentChip"));
    walk.shot("j02-composed");
    walk.click("journalSaveEntry");

    // Analysed through the local server and the model endpoint.
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Keep that first quiet hour."); }, 60s))
        << "no analysis; " << walk.screen().toStdString();
    EXPECT_EQ(model.analyses, 1);
    walk.shot("j03-analysed");

    // Edited.
    walk.click("journalEntryMenuButton");
    walk.click("journalEntryMenuEdit");
    QQuickItem *field = walk.wait("editEntryField");
    ASSERT_TRUE(field);
    walk.click(field);
    QTest::keySequence(app.window, QKeySequence::SelectAll);
    for (const QChar c : QString::fromLatin1(kEdited)) QTest::keyClick(app.window, c.toLatin1());
    walk.shot("j04-editing");
    walk.click("editEntrySave");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QString::fromLatin1(kEdited)); }, 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("edited"); })) << walk.screen().toStdString();
    walk.shot("j05-edited");

    // A next move marked done, reached with the mouse wheel.
    QQuickItem *toggle = walk.wait("journalMoveToggle");
    walk.scrollTo(toggle);
    walk.click(toggle);
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Done"); })) << walk.screen().toStdString();
    walk.shot("j06-move-done");

    // The analysis's own chat: the entry and the analysis as its first turns, then back.
    QQuickItem *chat = walk.wait("journalAnalysisChat");
    ASSERT_TRUE(chat);
    walk.scrollTo(chat);
    walk.click(chat);
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("analysisChatTurn1") != nullptr; }, 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.showsText("Analysis Chat")) << walk.screen().toStdString();
    EXPECT_TRUE(walk.waitFor([&] {
        const QQuickItem *crumb = walk.find("breadcrumbPage");
        return crumb && crumb->isVisible() && crumb->property("text").toString() == QStringLiteral("Analysis Chat");
    })) << "the title bar does not name the page";
    ASSERT_TRUE(walk.showsText(QString::fromLatin1(kEdited))) << "the edited entry opens the chat; " << walk.screen().toStdString();
    walk.shot("j06b-analysis-chat");
    // A question goes on to the agent chat about the entry, in a sheet over the whole window;
    // Escape closes it, back on the analysis chat.
    walk.type("analysisChatInput", "What should I keep?");
    walk.click("analysisChatSend");
    ASSERT_TRUE(walk.waitFor([&] { QQuickItem *s = walk.find("searchAgentSheet"); return s && s->isVisible(); }, 20s))
        << walk.screen().toStdString();
    walk.shot("j06c-analysis-question");
    // The agent is asked in the entry's own thread: the entry and its analysis come before the question.
    endpoint.require({.kind = "analysis chat question", .fromPerson = {"What should I keep?"},
                      .earlier = {QString::fromLatin1(kEdited), "Keep that first quiet hour"}});
    ASSERT_TRUE(walk.waitFor([&] {
        for (const RecordedRequest &r : endpoint.provider().requests())
            if (r.body.contains("What should I keep?")) return true;
        return false;
    }, 30s)) << "the question never reached the model";
    endpoint.verify();
    walk.key(Qt::Key_Escape);
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("searchAgentSheet") == nullptr; }, 10s)) << "Escape closes the sheet";
    // The question stays on the page with its answer, not only in the agent's thread.
    EXPECT_TRUE(walk.waitFor([&] { return walk.find("analysisChatTurn2") != nullptr && walk.showsText("What should I keep?"); }, 10s))
        << walk.screen().toStdString();
    EXPECT_TRUE(walk.waitFor([&] { return walk.find("analysisChatTurn3") != nullptr; }, 10s)) << "and the answer after it";
    walk.shot("j06d-analysis-answered");
    walk.click("analysisChatBack");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("analysisChatPage") == nullptr && walk.find("journalEntryRow") != nullptr; }, 20s))
        << walk.screen().toStdString();

    // Hidden, with the app's toast, and brought back with its Undo.
    walk.hover("journalEntryRow");
    walk.click("journalHideToggle");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Entry hidden"); })) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return !walk.showsText(QString::fromLatin1(kEdited)); })) << "still shown; " << walk.screen().toStdString();
    walk.shot("j07-hidden");
    walk.click("toastAction");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("journalEntryRow") != nullptr; })) << walk.screen().toStdString();
    platform::Pickers::setCurrent(nullptr);

    // The restart: the same home folder in a new process of this program.
    restartInChild(kJournalHomeVariable, home, QStringLiteral("JournalWalk.AfterARestart"),
                   {QString::fromLatin1(server::ModelSettings::BaseUrlVariable), QString::fromLatin1(server::ModelSettings::ModelVariable)});
}

// The second half, in its own process over the first half's home folder: the edited entry is
// still there, and with no model configured a new entry cannot be analysed.
TEST(JournalWalk, AfterARestart) {
    const QString home = qEnvironmentVariable(kJournalHomeVariable);
    if (home.isEmpty()) GTEST_SKIP() << "started by WriteAnalyseMoveEditHideAndRestart";
    useHome(home);

    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    ASSERT_TRUE(walk.wait("desktopJournalView", 40s)) << "the returning person did not land on the journal";
    unlockIfLocked(walk);
    if (HasFatalFailure()) return;

    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("A quiet start"); }, 20s)) << walk.screen().toStdString();
    walk.click("journalEntryRow");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QString::fromLatin1(kEdited)); }, 20s)) << walk.screen().toStdString();
    walk.shot("j08-after-restart");

    // No model configured now: the entry is kept and says so.
    walk.type("journalComposerField", "Rain all afternoon");
    walk.click("journalSaveEntry");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Unable to analyze entry"); }, 60s)) << walk.screen().toStdString();
    walk.shot("j09-no-model");
}

} // namespace
