/*
 * Checks the card that switches the coding agent on and off, from its sentences to a full install.
 * The sentence tests call static functions with chosen states and errors. The install test builds
 * a small package, serves it from a local fake server and lets the shared runtime download, check
 * and unpack it while the card reports progress. The runtime is one object for the whole process,
 * so the order of steps matters there and its download source is put back at the end.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include "fake_server.h"
#include "features/agent_chat/settings/coding_agent_card_state.h"
#include "platform/crypto/signature.h"
#include "platform/prefs/prefs.h"
#include "run_task.h"

using namespace qh;

namespace {

TEST(CodingAgentCard, SubtitlesAndTheReadyLine) {
    EXPECT_EQ(CodingAgentCardState::subtitleOf(CodingAgentState::Off, "m"),
              "Off. Turning it on downloads about 130 MB once, and uses about 350 MB of disk.");
    EXPECT_EQ(CodingAgentCardState::subtitleOf(CodingAgentState::Off, "m", false),
              "Off. Turning it on uses the \"codex\" program installed on this computer.")
        << "nothing is downloaded without a package to download";
    EXPECT_EQ(CodingAgentCardState::subtitleOf(CodingAgentState::Ready, "deepseek/deepseek-v4.1-flash"),
              "On, using deepseek/deepseek-v4.1-flash.");
    // A size of 0 leaves the disk part out. Otherwise bytes become whole units of 1,048,576:
    // 367001600 is exactly 350 of them, while 400000 is less than half of one and reads "0 MB".
    EXPECT_EQ(CodingAgentCardState::readyLineOf(0, "0.150.2"), "Ready · version 0.150.2");
    EXPECT_EQ(CodingAgentCardState::readyLineOf(367001600, "0.150.2"), "Ready · version 0.150.2 · 350 MB on disk");
    EXPECT_EQ(CodingAgentCardState::readyLineOf(400000, "0.150.2"), "Ready · version 0.150.2 · 0 MB on disk");
    EXPECT_EQ(CodingAgentCardState::readyLineOf(367001600, std::nullopt), "Ready · 350 MB on disk")
        << "a program that does not say its version gets none made up";
}

// A package laid out like the registry's: the program at package/vendor/<triple>/bin/codex.
QByteArray packageTarball(const QString &folder) {
    // The runtime's own mapping names the folder, so the package fits whichever computer runs the
    // test.
    const QString bin = folder + "/package/vendor/" + CodexRuntime::_tripleForSuffix(CodexRuntime::_suffixForHost()) + "/bin";
    QDir().mkpath(bin);
    QFile program(bin + "/codex");
    EXPECT_TRUE(program.open(QIODevice::WriteOnly));
    // A shell script plays the program. The version it prints is the one the card must show once
    // it is ready.
    program.write("#!/bin/sh\necho codex-cli 0.150.2\n");
    // Closing writes out what is still buffered, so that tar packs the whole script.
    program.close();
    QProcess tar;
    // With -C the names inside the archive begin at package/ and do not contain the temporary
    // folder's path.
    tar.start("tar", {"-czf", folder + "/p.tgz", "-C", folder, "package"});
    EXPECT_TRUE(tar.waitForFinished());
    QFile archive(folder + "/p.tgz");
    EXPECT_TRUE(archive.open(QIODevice::ReadOnly));
    return archive.readAll();
}

TEST(CodingAgentCard, AFailureSaysWhatMendsIt) {
    const QString download = "The download did not finish. Check your connection and try again — nothing was left behind.";
    // No recorded error and a failed download read the same, since trying again can mend either
    // one.
    EXPECT_EQ(CodingAgentCardState::failureOf(std::nullopt), download);
    EXPECT_EQ(CodingAgentCardState::failureOf(QStringLiteral("the download failed (404)")), download);
    // Trying again cannot help in this case, so the text tells the person to install the program
    // and switch on again.
    const QString mine = CodingAgentCardState::failureOf(CodexRuntime::kNotDownloadable);
    EXPECT_TRUE(mine.startsWith("This app does not download the coding agent on this computer. Install the \"codex\" program yourself"))
        << mine.toStdString();
    EXPECT_TRUE(mine.endsWith("switch Coding on again."));

    // "Switch Coding on again" needs a switch that reads off; a download failure keeps it on.
    struct Case {
        CodingAgentState state;
        std::optional<QString> error;
        bool on;
    };
    // The first two rows have the same state and differ only in the error, so the state alone
    // cannot decide how the switch reads.
    const Case cases[] = {{CodingAgentState::Failed, CodexRuntime::kNotDownloadable, false},
                          {CodingAgentState::Failed, QStringLiteral("the download failed (404)"), true},
                          {CodingAgentState::Off, std::nullopt, false},
                          {CodingAgentState::Ready, std::nullopt, true},
                          {CodingAgentState::Installing, std::nullopt, true}};
    for (const Case &c : cases) EXPECT_EQ(CodingAgentCardState::switchOnFor(c.state, c.error), c.on) << int(c.state);
}

TEST(CodingAgentCard, SwitchingOnDownloadsThenAFailedDownloadOffersAnotherTry) {
    test::FakeServer server;
    QTemporaryDir work;
    const QByteArray package = packageTarball(work.path());
    // The checksum is taken from the very archive the server will send, so the download is
    // accepted.
    CodexRuntime::instance().setArchiveSource({server.baseUrl().toString(), platform::crypto::sha256OfFile(work.path() + "/p.tgz").value_or("")});
    // Asking the runtime for its URL keeps the fake server in step with the path it will really
    // request.
    const QString path = QUrl(CodexRuntime::instance().packageUrl()).path();
    server.on("GET", path).reply(200, package);

    CodingAgentCardState card;
    test::runTask(card._refresh());
    EXPECT_EQ(card.stateName(), "off");
    QStringList progress;
    QObject::connect(&card, &CodingAgentCardState::changed, [&] {
        // Notes each progress text once while the install runs, skipping repeats in a row. The
        // empty check must come first, because last() may not be called on an empty list.
        if (card.stateName() == "installing" && (progress.isEmpty() || progress.last() != card.progressText())) progress << card.progressText();
    });
    test::runTask(card._toggle(true));
    EXPECT_EQ(card.stateName(), "ready");
    EXPECT_EQ(progress.first(), "Starting…");
    EXPECT_TRUE(progress.contains("Downloading the coding agent…"));
    EXPECT_TRUE(progress.contains("Unpacking…"));
    EXPECT_TRUE(card.readyLine().startsWith("Ready · version 0.150.2 · ")) << "the program's own version: " << card.readyLine().toStdString();
    // The program must be the one just unpacked in the runtime's own folder, and not one installed
    // elsewhere on the computer.
    EXPECT_TRUE(test::runTask(CodexRuntime::instance().locate()).value_or("").startsWith(CodexRuntime::instance().rootFolder()));

    // Turning off deletes nothing.
    test::runTask(card._toggle(false));
    EXPECT_EQ(card.stateName(), "off");
    // The folder is called 0.147.0 while the program reports 0.150.2, which shows that the ready
    // line takes the program's word and not the folder's name.
    EXPECT_TRUE(QDir(CodexRuntime::instance().rootFolder() + "/0.147.0").exists());

    // Not a package: the install fails, keeps nothing half-made, and the card offers "Try again".
    QDir(CodexRuntime::instance().rootFolder()).removeRecursively();
    QFile junk(work.path() + "/junk");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a tarball");
    junk.close();
    // The checksum belongs to the junk bytes served next, so the download itself passes and the
    // failure comes from the unpacking step.
    CodexRuntime::instance().setArchiveSource({server.baseUrl().toString(), platform::crypto::sha256OfFile(work.path() + "/junk").value_or("")});
    server.on("GET", path).reply(200, "not a tarball");
    test::runTask(card._toggle(true));
    EXPECT_EQ(card.stateName(), "failed");
    EXPECT_TRUE(CodexRuntime::instance().lastError().value_or("").startsWith("could not unpack it: "));
    EXPECT_FALSE(QDir(CodexRuntime::instance().rootFolder() + "/.staging-0.147.0").exists());

    // The same path now answers 404. The retry has to download again, and its error replaces the
    // one from unpacking.
    server.on("GET", path).reply(404, "{}");
    test::runTask(card._retry());
    EXPECT_EQ(card.stateName(), "failed");
    EXPECT_EQ(CodexRuntime::instance().lastError().value_or(""), "the download failed (404)");
    // Later tests share this runtime, and the fake server ends with this test.
    CodexRuntime::instance().setArchiveSource(CodexRuntime::builtInArchiveSource());
}

} // namespace
