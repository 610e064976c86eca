// A journal entry written while the server is away, on a computer that then ends (a crash or
// a quit) and starts again once the server is back: the entry reaches the person's account
// once, seen on the other computer, neither lost nor doubled.
#include "two_computers.h"

#include "fake_model_provider.h"
#include "walk/walk.h"

namespace qh::test {
namespace {

using namespace std::chrono_literals;

constexpr const char *kWritten = "Rain on the roof before dawn, and the kettle singing";

Json analysis() {
    Json chakras = Json::array();
    for (const char *name : {"Crown Chakra", "Third Eye Chakra", "Throat Chakra", "Heart Chakra", "Solar Plexus Chakra",
                             "Sacral Chakra", "Root Chakra"})
        chakras.push_back({{"name", name}, {"score", 0.2}, {"engaged", true}, {"attributes", {"steady"}}, {"explanation", "Quiet."}});
    return Json{{"title", "Rain and the kettle"}, {"analysis", "The morning began slowly, and that suited you."}, {"chakras", chakras}};
}

enum class Ending { Crash, Quit };

class TwoComputersJournal : public TwoComputers {
protected:
    void SetUp() override {
        TwoComputers::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The analysis of the entry; the app's own looks get nothing to say.
        model->provider().completions().handle([](const RecordedRequest &request) {
            if (auto look = FakeModelProvider::ownTimeLook(request.json())) return *look;
            const Json answer = {{"id", "cmpl-1"},
                                 {"object", "chat.completion"},
                                 {"choices", {{{"index", 0},
                                               {"message", {{"role", "assistant"}, {"content", analysis().dump()}}},
                                               {"finish_reason", "stop"}}}}};
            return FakeReply::jsonValue(200, answer);
        });
    }

    // How many of the computer's journal rows hold the entry.
    int rowsWithEntry(AppPeer &peer) {
        int n = 0;
        for (const QStringList &row : peer.texts(QStringLiteral("journalEntryRow")))
            if (row.join(u' ').contains(QString::fromLatin1(kWritten))) ++n;
        return n;
    }

    // What each computer's log says of the stream and the journal's reloads, for a failure.
    std::string followed() {
        const QStringList marks{"[CloudDb]", "queued write", "Background sync", "readJournalByAvatar", "follow journal", "updateJournalEntry",
                                "delete"};
        return ("A:\n" + logLines(a, marks) + "\nB:\n" + logLines(b, marks)).toStdString();
    }

    // A ends with its writes queued, the server comes back, and A starts again and sends them.
    void endAndReturn(Ending ending) {
        if (ending == Ending::Crash) ASSERT_TRUE(a.crash());
        else ASSERT_TRUE(a.quit());
        serverUp();
        if (HasFatalFailure()) return;
        restart(a);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(a.wait(QStringLiteral("desktopJournalView"), 60s)) << a.screen().toStdString();
        EXPECT_TRUE(a.waitTextGone(QStringLiteral("waiting to be sent"), 60s)) << "the queue went once the server was back";
    }

    // Both computers in, A writes the entry and its analysis is done; B shows its journal.
    void writeAnalysedOnBoth() {
        enterBoth();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(a.wait(QStringLiteral("desktopJournalView"), 60s)) << a.screen().toStdString();
        ASSERT_TRUE(a.type(QStringLiteral("journalComposerField"), QString::fromLatin1(kWritten)));
        ASSERT_TRUE(a.click(QStringLiteral("journalSaveEntry")));
        ASSERT_TRUE(a.waitGone(QStringLiteral("journalAnalysingCard"), 60s)) << a.screen().toStdString();
        ASSERT_TRUE(b.wait(QStringLiteral("desktopJournalView"), 60s)) << b.screen().toStdString();
    }

    void writeOfflineEndAndReturn(Ending ending) {
        enterBoth();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(a.wait(QStringLiteral("desktopJournalView"), 60s)) << a.screen().toStdString();

        serverDown();
        ASSERT_TRUE(a.type(QStringLiteral("journalComposerField"), QString::fromLatin1(kWritten)));
        ASSERT_TRUE(a.click(QStringLiteral("journalSaveEntry")));
        ASSERT_TRUE(a.waitText(QString::fromLatin1(kWritten), 30s));
        // The entry is in the stored queue, waiting for the server.
        ASSERT_TRUE(a.waitText(QStringLiteral("waiting to be sent"), 30s)) << a.screen().toStdString();

        endAndReturn(ending);
        if (HasFatalFailure()) return;

        // B, signed in all along, finds it once.
        ASSERT_TRUE(b.wait(QStringLiteral("desktopJournalView"), 60s)) << b.screen().toStdString();
        ASSERT_TRUE(b.waitText(QString::fromLatin1(kWritten), 60s)) << "the entry reached the account";
        // Once: the row may be drawn again meanwhile, as the entry's analysis comes in.
        EXPECT_TRUE(waitUntil([&] { return rowsWithEntry(b) == 1; }, 30s)) << rowsWithEntry(b) << " rows\n" << b.screen().toStdString();
        EXPECT_TRUE(a.waitText(QString::fromLatin1(kWritten), 30s));
        EXPECT_TRUE(waitUntil([&] { return rowsWithEntry(a) == 1; }, 30s)) << rowsWithEntry(a) << " rows\n" << a.screen().toStdString();
        // Its analysis failed while the server was away: the entry waited for it, and the new
        // start asked again, instead of leaving "Unable to analyze entry" with only Retry.
        EXPECT_TRUE(b.waitText(QStringLiteral("Rain and the kettle"), 90s)) << b.screen().toStdString();
        EXPECT_TRUE(a.waitText(QStringLiteral("Rain and the kettle"), 30s)) << a.screen().toStdString();
        EXPECT_FALSE(a.shows(QStringLiteral("Unable to analyze entry"))) << a.screen().toStdString();
    }
};

TEST_P(TwoComputersJournal, AnEntryWrittenOfflineSurvivesACrashAndReachesTheAccountOnce) { writeOfflineEndAndReturn(Ending::Crash); }

TEST_P(TwoComputersJournal, AnEntryWrittenOfflineSurvivesAQuitAndReachesTheAccountOnce) { writeOfflineEndAndReturn(Ending::Quit); }

// Deleted while the server is away, then the computer crashes: after its restart the entry stays
// gone there, and it leaves the account once the server is back.
TEST_P(TwoComputersJournal, AnEntryDeletedOfflineSurvivesACrashAndLeavesTheAccount) {
    // The analysis done, so that nothing writes the entry again after its delete.
    writeAnalysedOnBoth();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(b.waitText(QString::fromLatin1(kWritten), 60s)) << "the entry reached the account";
    EXPECT_TRUE(b.waitTextGone(QStringLiteral("Analysing your thoughts"), 30s)) << "the analysis made on A reached B";
    ASSERT_TRUE(a.waitTextGone(QStringLiteral("waiting to be sent"), 30s)) << a.screen().toStdString();

    serverDown();
    ASSERT_TRUE(a.click(QStringLiteral("journalEntryMenuButton")));
    ASSERT_TRUE(a.click(QStringLiteral("journalEntryMenuDelete")));
    ASSERT_TRUE(a.click(QStringLiteral("deleteEntryConfirm")));
    ASSERT_TRUE(a.waitTextGone(QString::fromLatin1(kWritten), 30s)) << a.screen().toStdString();
    EXPECT_FALSE(a.shows(QStringLiteral("Failed to delete journal entry")));
    ASSERT_TRUE(a.waitText(QStringLiteral("waiting to be sent"), 30s)) << a.screen().toStdString();

    endAndReturn(Ending::Crash);
    if (HasFatalFailure()) return;
    EXPECT_EQ(rowsWithEntry(a), 0) << a.screen().toStdString();
    // B, signed in all along, follows the account.
    EXPECT_TRUE(b.waitTextGone(QString::fromLatin1(kWritten), 60s)) << "the delete reached the account\n" << followed();
}

// Edited while the server is away: the dialog closes at once with the new words on the screen,
// and after a crash and a restart the edit reaches the account (before, the spinner never
// stopped and Cancel stayed disabled).
TEST_P(TwoComputersJournal, AnEntryEditedOfflineClosesItsDialogAtOnceAndSurvivesACrash) {
    constexpr const char *kEdited = "Kettle sang and then the rain stopped";
    writeAnalysedOnBoth();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(b.waitText(QString::fromLatin1(kWritten), 60s)) << "the entry reached the account";
    ASSERT_TRUE(a.waitTextGone(QStringLiteral("waiting to be sent"), 30s)) << a.screen().toStdString();

    serverDown();
    ASSERT_TRUE(a.click(QStringLiteral("journalEntryMenuButton")));
    ASSERT_TRUE(a.click(QStringLiteral("journalEntryMenuEdit")));
    ASSERT_TRUE(a.wait(QStringLiteral("editEntryField"), 30s)) << a.screen().toStdString();
    ASSERT_TRUE(a.click(QStringLiteral("editEntryField")));
    ASSERT_TRUE(a.key(QStringLiteral("Ctrl+A")));
    ASSERT_TRUE(a.keys(QString::fromLatin1(kEdited)));
    ASSERT_TRUE(a.click(QStringLiteral("editEntrySave")));
    EXPECT_TRUE(a.waitGone(QStringLiteral("editEntryDialog"), 10s)) << a.screen().toStdString();
    ASSERT_TRUE(a.waitText(QString::fromLatin1(kEdited), 10s)) << a.screen().toStdString();
    ASSERT_TRUE(a.waitText(QStringLiteral("waiting to be sent"), 30s)) << a.screen().toStdString();

    endAndReturn(Ending::Crash);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(a.waitText(QString::fromLatin1(kEdited), 30s)) << a.screen().toStdString();
    // B, signed in all along, follows the account.
    EXPECT_TRUE(b.waitText(QString::fromLatin1(kEdited), 60s)) << "the edit reached the account: " << b.screen().toStdString() << "\n"
                                                                << followed();
}

// B's link is cut (no word to the server, none from it) while A deletes an entry and writes
// another: once B's link is back it shows both changes, which its stream learnt only as it caught
// up (before, the catch-up came in as the cache's answers, taken for no news, and B kept the
// deleted entry and missed the new one).
TEST_P(TwoComputersJournal, ChangesMadeWhileTheOtherIsCutOffReachItWhenItsLinkReturns) {
    if (!hosts) GTEST_SKIP() << "over loopback B has no link of its own to cut";
    constexpr const char *kSecond = "A heron stood in the ditch all afternoon";
    writeAnalysedOnBoth();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(b.waitText(QStringLiteral("Rain and the kettle"), 60s)) << "the entry and its analysis reached B";

    ASSERT_TRUE(hosts->setLinkUp(QStringLiteral("b"), false));
    ASSERT_TRUE(b.waitText(QStringLiteral("Offline"), 30s)) << b.screen().toStdString();
    ASSERT_TRUE(a.click(QStringLiteral("journalEntryMenuButton")));
    ASSERT_TRUE(a.click(QStringLiteral("journalEntryMenuDelete")));
    ASSERT_TRUE(a.click(QStringLiteral("deleteEntryConfirm")));
    ASSERT_TRUE(a.waitTextGone(QString::fromLatin1(kWritten), 30s)) << a.screen().toStdString();
    ASSERT_TRUE(a.type(QStringLiteral("journalComposerField"), QString::fromLatin1(kSecond)));
    ASSERT_TRUE(a.click(QStringLiteral("journalSaveEntry")));
    ASSERT_TRUE(a.waitGone(QStringLiteral("journalAnalysingCard"), 60s)) << a.screen().toStdString();
    ASSERT_TRUE(a.waitTextGone(QStringLiteral("waiting to be sent"), 30s)) << "both changes are on the server";

    ASSERT_TRUE(hosts->setLinkUp(QStringLiteral("b"), true));
    EXPECT_TRUE(b.waitText(QString::fromLatin1(kSecond), 60s)) << "the new entry reached B\n" << b.screen().toStdString() << "\n"
                                                               << followed();
    EXPECT_TRUE(b.waitTextGone(QString::fromLatin1(kWritten), 30s)) << "the delete reached B\n" << followed();
}

// B edits an entry while its link is cut, and A deletes the entry afterwards: the later delete
// stands on both, and B, whose edit gave way, is told so and no longer lists the entry (before,
// the edit came back on the server, or B kept it listed until a later write).
TEST_P(TwoComputersJournal, ALaterDeleteStandsOverAnEarlierOfflineEditAndTheEditorIsTold) {
    if (!hosts) GTEST_SKIP() << "over loopback B has no link of its own to cut";
    constexpr const char *kEdited = "Kettle sang and then the rain stopped";
    writeAnalysedOnBoth();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(b.waitText(QStringLiteral("Rain and the kettle"), 60s)) << "the entry and its analysis reached B";

    ASSERT_TRUE(hosts->setLinkUp(QStringLiteral("b"), false));
    ASSERT_TRUE(b.waitText(QStringLiteral("Offline"), 30s)) << b.screen().toStdString();
    ASSERT_TRUE(b.click(QStringLiteral("journalEntryMenuButton")));
    ASSERT_TRUE(b.click(QStringLiteral("journalEntryMenuEdit")));
    ASSERT_TRUE(b.wait(QStringLiteral("editEntryField"), 30s)) << b.screen().toStdString();
    ASSERT_TRUE(b.click(QStringLiteral("editEntryField")));
    ASSERT_TRUE(b.key(QStringLiteral("Ctrl+A")));
    ASSERT_TRUE(b.keys(QString::fromLatin1(kEdited)));
    ASSERT_TRUE(b.click(QStringLiteral("editEntrySave")));
    ASSERT_TRUE(b.waitText(QString::fromLatin1(kEdited), 10s)) << b.screen().toStdString();
    ASSERT_TRUE(b.waitText(QStringLiteral("waiting to be sent"), 30s)) << b.screen().toStdString();

    ASSERT_TRUE(a.click(QStringLiteral("journalEntryMenuButton")));
    ASSERT_TRUE(a.click(QStringLiteral("journalEntryMenuDelete")));
    ASSERT_TRUE(a.click(QStringLiteral("deleteEntryConfirm")));
    ASSERT_TRUE(a.waitTextGone(QString::fromLatin1(kWritten), 30s)) << a.screen().toStdString();

    ASSERT_TRUE(hosts->setLinkUp(QStringLiteral("b"), true));
    EXPECT_TRUE(b.waitText(QStringLiteral("A journal entry you changed here was changed or deleted on another computer later; the later "
                                          "change was kept."),
                           60s))
        << b.screen().toStdString() << "\n" << followed();
    EXPECT_TRUE(b.waitTextGone(QString::fromLatin1(kEdited), 30s)) << "B's list follows the account\n" << followed();
    EXPECT_TRUE(b.waitTextGone(QStringLiteral("waiting to be sent"), 30s)) << b.screen().toStdString();
    EXPECT_FALSE(a.shows(QString::fromLatin1(kEdited))) << "the edit did not bring the entry back\n" << a.screen().toStdString();
    EXPECT_FALSE(a.shows(QStringLiteral("on another computer later"))) << "the computer whose delete stood is told nothing";
}

// "Save & Log out" while the server is away: the person is told the entry has not reached the
// account and keeps it on this computer; at their next log-in here, after a restart, it goes, once.
TEST_P(TwoComputersJournal, AnEntryKeptAtALogOutWithTheServerAwayGoesAtTheNextLogIn) {
    enterBoth();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(a.wait(QStringLiteral("desktopJournalView"), 60s)) << a.screen().toStdString();
    serverDown();
    ASSERT_TRUE(a.type(QStringLiteral("journalComposerField"), QString::fromLatin1(kWritten)));
    ASSERT_TRUE(a.click(QStringLiteral("journalSaveEntry")));
    ASSERT_TRUE(a.waitText(QStringLiteral("waiting to be sent"), 30s)) << a.screen().toStdString();

    ASSERT_TRUE(a.click(QStringLiteral("railItem_16")));  // settings
    ASSERT_TRUE(a.call({{"op", "scrollTo"}, {"name", "settingsLogout"}}).value("ok", false));
    ASSERT_TRUE(a.click(QStringLiteral("settingsLogout")));
    ASSERT_TRUE(a.click(QStringLiteral("logoutConfirm")));
    ASSERT_TRUE(a.waitText(QStringLiteral("Sending your last changes…"), 20s));
    ASSERT_TRUE(a.ahead(11s));  // the wait for the server ends
    ASSERT_TRUE(a.wait(QStringLiteral("logoutKeepHere"), 30s)) << a.screen().toStdString();
    EXPECT_TRUE(a.shows(QStringLiteral("reached your account yet")));
    ASSERT_TRUE(a.click(QStringLiteral("logoutKeepHere")));
    ASSERT_TRUE(a.wait(QStringLiteral("welcomeLoginScreen"), 60s)) << a.screen().toStdString();

    // Later, the server is back and the person logs in here again (the app started afresh).
    serverUp();
    if (HasFatalFailure()) return;
    restart(a);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(a.enter(QString::fromLatin1(Email), QString::fromLatin1(Password), false));
    ASSERT_TRUE(a.wait(QStringLiteral("desktopJournalView"), 60s)) << a.screen().toStdString();
    EXPECT_TRUE(a.waitTextGone(QStringLiteral("waiting to be sent"), 60s));
    ASSERT_TRUE(b.wait(QStringLiteral("desktopJournalView"), 60s)) << b.screen().toStdString();
    ASSERT_TRUE(b.waitText(QString::fromLatin1(kWritten), 60s)) << "the kept entry reached the account";
    EXPECT_EQ(rowsWithEntry(b), 1) << b.screen().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Wirings, TwoComputersJournal,
                         ::testing::Values(TwoComputersWiring::Namespaces, TwoComputersWiring::Loopback),
                         twoComputersWiringName);

} // namespace
} // namespace qh::test
