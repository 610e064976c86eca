/*
 * Covers how CodexRuntime writes the agent's configuration, chooses a model and installs the
 * program. For the installs, a small archive is built with tar, offered by a local FakeServer and
 * named to the runtime together with its SHA-256. Failures do not come back as exceptions here:
 * the tests read them from lastError and state. The runtime, the preferences and the environment
 * belong to the whole process, so what a test leaves there can reach a later one, and several
 * tests put values back at their end.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include "fake_server.h"
#include "platform/crypto/signature.h"
#include "platform/prefs/prefs.h"
#include "run_task.h"
#include "core/quarnhold_paths.h"
#include "services/device/coding/codex_runtime.h"
#include <QFileInfo>

using namespace qh;
using test::runTask;

namespace {

// A registry archive holding a program at vendor/<triple>/bin/codex, under "package/" unless
// `flat`; the bytes and their SHA-256.
std::pair<QByteArray, QString> archive(const QString &folder, bool flat = false) {
    // tar is started with -C, so the entries begin with "package/" or, when flat, with "vendor/"
    // and not with the path of the temporary folder.
    const QString top = flat ? folder + "/flat" : folder + "/tree/package";
    // The folder is named after the machine that runs the test, as that is where the runtime looks
    // for its program.
    const QString bin = top + "/vendor/" + CodexRuntime::_tripleForSuffix(CodexRuntime::_suffixForHost()) + "/bin";
    QDir().mkpath(bin);
    // The file is created without an execute permission, yet the install test expects the unpacked
    // program to be executable, so the archive does not bring that permission along.
    QFile program(bin + "/codex");
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\necho codex\n");
    program.close();
    QProcess tar;
    if (flat) tar.start("tar", {"-czf", folder + "/p.tgz", "-C", top, "vendor"});
    else tar.start("tar", {"-czf", folder + "/p.tgz", "-C", folder + "/tree", "package"});
    EXPECT_TRUE(tar.waitForFinished());
    QFile file(folder + "/p.tgz");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return {file.readAll(), platform::crypto::sha256OfFile(folder + "/p.tgz").value_or("")};
}

// Shares the one runtime of the process, but has its own server, work folder and list of progress
// texts. sink appends to progress, so the tests can check the texts and their order.
class CodexRuntimeTest : public ::testing::Test {
protected:
    CodexRuntime &runtime = CodexRuntime::instance();
    test::FakeServer server;
    QTemporaryDir work;
    QStringList progress;
    CodexRuntime::Progress sink = [this](const QString &text) { progress << text; };

    // The source set by serve names this fixture's server, which is about to go; the shared
    // runtime must not keep that address.
    ~CodexRuntimeTest() override { runtime.setArchiveSource(CodexRuntime::builtInArchiveSource()); }
    QString archivePath() const { return QUrl(runtime.packageUrl()).path(); }
    // The source is set first, because archivePath is taken from the runtime's package URL and has
    // to match the request that install will make.
    void serve(const std::pair<QByteArray, QString> &package) {
        runtime.setArchiveSource({server.baseUrl().toString(), package.second});
        server.on("GET", archivePath()).reply(200, package.first);
    }
    QString staging() const { return runtime.rootFolder() + "/.staging-0.147.0"; }
};

TEST_F(CodexRuntimeTest, TheConfigurationPointsTheAgentAtTheShim) {
    // The whole text is compared, so a change of any line shows up here. The file holds the name
    // of the environment variable that carries the token, not the token itself.
    EXPECT_EQ(CodexRuntime::_configText("qwen3:8b", 51234),
              "# Written by Quarnhold. Your own Codex config in ~/.codex is not touched.\n"
              "#\n"
              "# The port below belongs to a loopback bridge inside the Quarnhold desktop app\n"
              "# and CHANGES EVERY LAUNCH. Editing this file by hand will not survive.\n"
              "model = \"qwen3:8b\"\n"
              "model_provider = \"quarnhold\"\n"
              "\n"
              "[model_providers.quarnhold]\n"
              "name = \"Quarnhold\"\n"
              "base_url = \"http://127.0.0.1:51234/v1\"\n"
              "wire_api = \"responses\"\n"
              "requires_openai_auth = false\n"
              "env_key = \"QUARNHOLD_CODING_TOKEN\"\n");
    runtime.writeConfig(4242);
    QFile written(runtime.codexHome() + "/config.toml");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("model = \"auto\"\n")) << "no preference asks the proxy for its own model";
}

TEST_F(CodexRuntimeTest, AModelIdThatCouldAddKeysNeverReachesTheFile) {
    // The first value closes the quoted string and adds a second base_url line, which would send
    // the agent to another server. A backslash at the end would escape the closing quote, and a
    // carriage return or a space has no place in a model id.
    for (const QString &bad : {QStringLiteral("x\"\nbase_url = \"http://evil.example/v1"), QStringLiteral("a b"),
                               QStringLiteral("m\\"), QStringLiteral("m\rn")}) {
        platform::prefs::Prefs::instance().setString("zq_coding_agent_model", bad);
        const QString text = CodexRuntime::_configText(runtime.requestedModel(), 1);
        // A refused value is replaced as a whole by "auto"; no cleaned-up remainder of it is used.
        EXPECT_TRUE(text.contains("\nmodel = \"auto\"\n")) << text.toStdString();
        EXPECT_EQ(text.count("base_url"), 1);
    }
    // model is the name shown to the person, requestedModel what goes into the file. With
    // QUARNHOLD_MODEL set, an empty preference shows "qwen3:8b" but still writes "auto". An
    // explicit preference, trimmed of spaces, wins over the variable in both.
    const struct {
        const char *preference, *model, *requested;
    } cases[] = {{"", "qwen3:8b", "auto"},
                 {"  auto ", "qwen3:8b", "auto"},
                 {" llama3.1:8b ", "llama3.1:8b", "llama3.1:8b"},
                 {"org/model@v2+q", "org/model@v2+q", "org/model@v2+q"}};
    qputenv("QUARNHOLD_MODEL", "qwen3:8b");
    for (const auto &c : cases) {
        platform::prefs::Prefs::instance().setString("zq_coding_agent_model", c.preference);
        EXPECT_EQ(runtime.model(), c.model);
        EXPECT_EQ(runtime.requestedModel(), c.requested);
        EXPECT_TRUE(CodexRuntime::_configText(runtime.requestedModel(), 1).contains(QStringLiteral("\nmodel = \"%1\"\n").arg(c.requested)));
    }
    // The variable would otherwise decide the model shown in later tests of this process.
    qunsetenv("QUARNHOLD_MODEL");
}

// "auto" runs on the server's own model: the card names that one, never a built-in id.
TEST_F(CodexRuntimeTest, TheModelShownIsTheOneTheAgentRunsOn) {
    platform::prefs::Prefs::instance().setString("zq_coding_agent_model", "auto");
    const QString settings = QuarnholdPaths::endpointSettings().value(0);
    // With neither the file nor the variable there is no name to show, and a general phrase takes
    // its place.
    QFile::remove(settings);
    EXPECT_EQ(runtime.model(), "the model set up on this computer") << "nothing set up";

    QDir().mkpath(QFileInfo(settings).absolutePath());
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The spaces around the model id are deliberate: the name is expected back without them.
    file.write(R"({"base_url": "http://127.0.0.1:11434/v1", "model": " llama3.1:8b "})");
    file.close();
    EXPECT_EQ(runtime.model(), "llama3.1:8b");
    qputenv("QUARNHOLD_MODEL", "qwen3:8b");
    EXPECT_EQ(runtime.model(), "qwen3:8b") << "the variable wins over the file, as on the server";
    qunsetenv("QUARNHOLD_MODEL");
    QFile::remove(settings);

    // The version is found after either program name, and a pre-release suffix such as "-alpha.3"
    // stays part of it. An answer without a number gives no version and not an empty one.
    const struct {
        const char *answer;
        std::optional<QString> version;
    } answers[] = {{"codex-cli 0.150.2\n", "0.150.2"}, {"codex 1.2.0-alpha.3", "1.2.0-alpha.3"}, {"codex\n", std::nullopt}};
    for (const auto &a : answers) EXPECT_EQ(CodexRuntime::_versionIn(a.answer), a.version) << a.answer;
}

TEST_F(CodexRuntimeTest, WithNoArchiveSourceTheInstallAsksThePersonToInstallIt) {
    runtime.setArchiveSource({});
    // The call finishes normally even though nothing can be installed; the reason is left in
    // lastError.
    runTask(runtime.setEnabled(true, sink));
    EXPECT_EQ(runtime.lastError(), CodexRuntime::kNotDownloadable);
    EXPECT_TRUE(CodexRuntime::kNotDownloadable.contains("Install the \"codex\" program yourself"));
    EXPECT_EQ(runTask(runtime.state()), CodingAgentState::Failed);
    // The next start, with the choice still on and no failure in memory, says the same.
    runTask(runtime.setEnabled(false, sink));
    // Written straight to the preferences, because setEnabled(true) would try an install and
    // record a failure of its own.
    platform::prefs::Prefs::instance().setBool("zq_coding_agent_enabled", true);
    ASSERT_FALSE(runtime.lastError());
    // The order counts: lastError was empty just before, so it is this call to state that finds
    // the program missing and sets the message checked next.
    EXPECT_EQ(runTask(runtime.state()), CodingAgentState::Failed);
    EXPECT_EQ(runtime.lastError(), CodexRuntime::kNotDownloadable);
    EXPECT_FALSE(QFileInfo::exists(staging()));
    EXPECT_TRUE(server.requests().isEmpty());
    runTask(runtime.setEnabled(false, sink));
    EXPECT_EQ(runTask(runtime.state()), CodingAgentState::Off);
}

TEST_F(CodexRuntimeTest, InstallsTheCheckedArchiveIntoTheVersionFolder) {
    serve(archive(work.path()));
    // An older version with a file of 2 * 1048576 bytes, which gives the "2.0 MB" in the progress
    // text below.
    QDir().mkpath(runtime.rootFolder() + "/0.140.1/vendor");
    QFile old(runtime.rootFolder() + "/0.140.1/vendor/blob");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(2 * 1048576, 'x'));
    old.close();

    runTask(runtime.setEnabled(true, sink));
    EXPECT_EQ(runTask(runtime.state()), CodingAgentState::Ready) << runtime.lastError().value_or("").toStdString();
    const QString program = runTask(runtime.locate()).value_or("");
    // The archive's "package" folder is gone from the path: its content becomes the version
    // folder, with vendor directly below it.
    EXPECT_EQ(program, runtime.rootFolder() + "/0.147.0/vendor/" +
                           CodexRuntime::_tripleForSuffix(CodexRuntime::_suffixForHost()) + "/bin/codex");
    EXPECT_TRUE(QFileInfo(program).isExecutable());
    // The old copy is reported as cleaned up after the unpacking and before "Ready.", so a working
    // version is not given up before the new one has been unpacked.
    EXPECT_EQ(progress, (QStringList{"Downloading the coding agent…", "Unpacking…", "Cleaned up 2.0 MB from the old copy.", "Ready."}));
    EXPECT_FALSE(QFileInfo::exists(runtime.rootFolder() + "/0.140.1"));
    EXPECT_FALSE(QFileInfo::exists(staging()));
    EXPECT_GT(runTask(runtime.installedBytes()), 0);
}

TEST_F(CodexRuntimeTest, AnArchiveWithoutAPackageFolderIsMovedWhole) {
    // Here vendor is at the top of the archive, so there is no inner folder to move; the program
    // must still end up where isInstalled looks for it.
    serve(archive(work.path(), /*flat=*/true));
    EXPECT_TRUE(runTask(runtime.install(sink)));
    EXPECT_TRUE(runTask(runtime.isInstalled()));
}

TEST_F(CodexRuntimeTest, AFailedDownloadLeavesNothingAndIsClearedByTheNextTry) {
    // state reports Off once the choice is switched off, so it is switched on here for a failure
    // to show as Failed.
    platform::prefs::Prefs::instance().setBool("zq_coding_agent_enabled", true);
    const auto package = archive(work.path());
    // The second case serves the right archive with a digest that does not match. The text still
    // gives the HTTP status, so "(200)" means that the transfer worked and the check did not.
    const struct {
        int status;
        QByteArray body;
        QString sha;
        QString error;
    } cases[] = {{404, "{}", package.second, "the download failed (404)"},
                 {200, package.first, QString(64, '0'), "the download failed (200)"}};
    for (const auto &c : cases) {
        runtime.setArchiveSource({server.baseUrl().toString(), c.sha});
        server.on("GET", archivePath()).reply(c.status, c.body);
        EXPECT_FALSE(runTask(runtime.install(sink)));
        EXPECT_EQ(runtime.lastError(), c.error);
        EXPECT_EQ(runTask(runtime.state()), CodingAgentState::Failed);
        // Neither the staging folder nor a version folder may remain, as a half-finished one could
        // pass for an installed program.
        EXPECT_FALSE(QFileInfo::exists(staging()));
        EXPECT_FALSE(QFileInfo::exists(runtime.rootFolder() + "/0.147.0"));
    }
    // The digest of /dev/null is that of zero bytes, so the empty answer passes the check and the
    // failure comes from the unpacking step instead.
    runtime.setArchiveSource({server.baseUrl().toString(), platform::crypto::sha256OfFile("/dev/null").value_or("")});
    server.on("GET", archivePath()).reply(200, QByteArray());
    EXPECT_FALSE(runTask(runtime.install(sink)));
    EXPECT_TRUE(runtime.lastError().value_or("").startsWith("could not unpack it: "));
    runTask(runtime.setEnabled(true, sink));
    serve(package);
    EXPECT_TRUE(runTask(runtime.install(sink)));
    // A successful install clears the error of the earlier tries; otherwise the old message would
    // stay beside a working program.
    EXPECT_FALSE(runtime.lastError());
}

} // namespace
