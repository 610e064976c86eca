/*
 * Runs CodexAppServer against small shell scripts that play the agent, and checks what a caller
 * learns when the handshake fails and what the agent can reach while it runs. The scripts wait for
 * one line of input, the client's first message, and then answer, flood the output or exit. The
 * two failure tests subscribe with listen before they call start, so that the text of the
 * "__exited__" event can be compared with the exception that start throws. The sandbox test leaves
 * its evidence in a file below the agent's home and reads it once the server object is gone.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include "platform/os/sandbox.h"
#include "platform/os/sandbox_network.h"
#include "run_task.h"
#include "services/device/coding/codex_app_server.h"

using namespace qh;
using test::runTask;

namespace {

// Returns an empty string when the file cannot be opened, which the tests turn into a fatal
// assertion. The script is closed before anyone runs it, as Linux refuses to execute a file that
// is still open for writing.
QString writeAgent(const QTemporaryDir &dir, const QByteArray &body) {
    const QString program = dir.filePath("codex");
    QFile script(program);
    if (!script.open(QIODevice::WriteOnly)) return {};
    script.write("#!/bin/sh\n" + body);
    script.close();
    // The interpreter named in the first line opens the script itself, so it needs the read
    // permission as well as the execute one.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return program;
}

// A stand-in agent that writes 250 lines on standard error, then a line that is not UTF-8 on
// standard output, and exits before answering the handshake.
TEST(CodexAppServer, AnUndecodableLineAndTheErrorTailReachTheExitText) {
    QTemporaryDir dir;
    // Bytes 377 and 376 (octal) never occur in UTF-8. The rest of that line would be a valid
    // answer to request 1, so a client that skipped the bad bytes would complete the handshake and
    // fail the test.
    const QString program = writeAgent(dir, "read line\ni=1; while [ $i -le 250 ]; do echo \"err $i\" >&2; i=$((i+1)); done\n"
                 "sleep 0.2\nprintf '\\377\\376 {\"id\":1,\"result\":{}}\\n'\nsleep 0.2\nexit 3\n");
    ASSERT_FALSE(program.isEmpty());

    CodexAppServer server(dir.filePath("home"), program, QStringLiteral("tok"), 0);
    QString exitMessage;
    // The callback writes to exitMessage by reference; the string is declared before the
    // subscription and therefore outlives it.
    auto listening = server.listen([&](const CodexEvent &event) {
        if (event.method == "__exited__") exitMessage = QString::fromStdString(event.params["message"].get<std::string>());
    });
    try {
        runTask(server.start());
        ADD_FAILURE() << "the handshake cannot complete";
    } catch (const std::exception &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), exitMessage);
    }
    EXPECT_EQ(exitMessage, "The coding agent stopped unexpectedly (exit 3). stdout: a line that is not valid UTF-8 was dropped");
    EXPECT_EQ(server.errorTail().size(), 200);
    EXPECT_EQ(server.errorTail().first(), "err 52");
    EXPECT_EQ(server.errorTail().at(198), "err 250");
    EXPECT_FALSE(server.isRunning());
}

// A stand-in agent that answers the handshake with a line that never ends (and stays alive):
// the client must stop it past the line limit instead of holding all of it, and say why.
TEST(CodexAppServer, ALineThatNeverEndsStopsTheSessionReadably) {
    QTemporaryDir dir;
    // The output passes the limit by 1 MB. tr turns the zero bytes into letters, so the line is an
    // unfinished JSON string with no line break. The final exec keeps the process alive, which
    // means that the session cannot end merely because the agent exited.
    const QString program = writeAgent(dir, QByteArray("read line\nprintf '{\"id\":1,\"result\":{\"x\":\"'\n"
                                                       "head -c ") + QByteArray::number(CodexAppServer::kMaxLineBytes + 1024 * 1024) +
                                                       " /dev/zero | tr '\\0' a\nexec sleep 60\n");
    ASSERT_FALSE(program.isEmpty());
    CodexAppServer server(dir.filePath("home"), program, QStringLiteral("tok"), 0);
    QString exitMessage;
    auto listening = server.listen([&](const CodexEvent &event) {
        if (event.method == "__exited__") exitMessage = QString::fromStdString(event.params["message"].get<std::string>());
    });
    const QString expected = "The coding agent wrote a message longer than 32 MB without ending it and was stopped.";
    try {
        runTask(server.start());
        ADD_FAILURE() << "the handshake has no answer";
    } catch (const std::exception &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), expected);
    }
    // start may throw before the process is gone, so the end is awaited before the event's text is
    // compared.
    ASSERT_TRUE(test::waitUntil([&] { return !server.isRunning(); }, std::chrono::seconds(20)));
    EXPECT_EQ(exitMessage, expected);
}

// A stand-in agent that tries the model bridge's port and another service on this computer's
// loopback before it answers the handshake: from its sandbox only the bridge answers.
TEST(CodexAppServer, ReachesTheModelBridgeAndNoOtherServiceOfThisComputer) {
    if (runTask(platform::os::Sandbox::kind()) != platform::os::SandboxKind::bubblewrap)
        GTEST_SKIP() << "bubblewrap cannot run on this machine";
    if (!platform::os::SandboxNetwork::available()) GTEST_SKIP() << "pasta is not installed";
    QTcpServer bridge;
    QTcpServer other;
    // No port is given, so the system picks a free one for both servers. Nobody has to accept the
    // connections: a connect succeeds as soon as the port is listening.
    ASSERT_TRUE(bridge.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
    QTemporaryDir dir;
    const QString home = dir.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home));
    // The quoted 'EOF' keeps the shell from expanding the Python text; the port numbers are
    // already in it. The handshake is answered after Python has finished, so once start returns,
    // reach.txt is complete. A refused or timed-out connection raises OSError and simply leaves no
    // line.
    const QByteArray probe = "read line\n"
                             "python3 - > \"$CODEX_HOME/reach.txt\" <<'EOF'\n"
                             "import socket\n"
                             "for name, port in (('bridge', " + QByteArray::number(bridge.serverPort()) + "), ('other', " +
                             QByteArray::number(other.serverPort()) + ")):\n"
                             "    try:\n"
                             "        socket.create_connection(('127.0.0.1', port), 2).close(); print('reached', name)\n"
                             "    except OSError: pass\n"
                             "EOF\n"
                             "echo '{\"id\":1,\"result\":{}}'\n"
                             "exec sleep 60\n";
    const QString program = writeAgent(dir, probe);
    ASSERT_FALSE(program.isEmpty());
    {
        // The inner scope destroys the server, whose agent would otherwise sleep on, before the
        // result is read.
        CodexAppServer server(home, program, QStringLiteral("tok"), bridge.serverPort());
        runTask(server.start());
    }
    QFile reach(home + "/reach.txt");
    ASSERT_TRUE(reach.open(QIODevice::ReadOnly));
    // The exact text checks both directions: an empty file would mean that the bridge is cut off,
    // a second line that the other service was reached.
    EXPECT_EQ(reach.readAll().toStdString(), "reached bridge\n");
}

} // namespace
