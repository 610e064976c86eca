#pragma once
#include <QPointer>
#include <QStringList>
#include <optional>
#include "platform/os/sandbox.h"
#include "services/mcp/mcp_transport.h"

class QProcess;
class QProcessEnvironment;

namespace qh {

// Runs the server as a child process (no shell) and speaks newline-delimited JSON over its
// standard streams. The child leads its own process group, so a server launched through
// npx goes down with its node grandchild. It runs in the sandbox unless the person exempted
// its entry ("sandbox": false).
class StdioTransport final : public McpTransport {
public:
    explicit StdioTransport(McpServerConfigPtr config);
    ~StdioTransport() override;

    QCoro::Task<> start() override;
    QCoro::Task<> send(Json message) override;
    QCoro::Task<> stop() override;
    QString diagnosticTail() const override { return _stderrTail.join(u'\n'); }

    static constexpr int TailLines = 40;

    // "npx" and "node" run the product's own Node runtime when it has one (its bin folder);
    // every other command, and both without a runtime, stay as written.
    static QString resolveNodeCommand(const QString &command, const std::optional<QString> &nodeBinDir);
    // The app's environment plus the entry's variables, PATH led by the Node runtime folder,
    // then the entry's own PATH, then the person's.
    static QProcessEnvironment environmentFor(const QMap<QString, QString> &entryEnv,
                                              const std::optional<QString> &nodeBinDir);
    // The registered sandbox policy (the strictest when none is), with the npm cache writable,
    // the entry's own variables let through (set on purpose), and this computer's network only
    // where the person allowed it in the app's own file.
    static platform::os::SandboxPolicy sandboxPolicyFor(const QString &home, const McpServerConfig &config);

private:
    void readStdout();
    void readStderr();
    void exited();

    McpServerConfigPtr _config;
    QProcess *_process = nullptr;
    QByteArray _stdoutPending;
    QByteArray _stderrPending;
    QStringList _stderrTail;
};

} // namespace qh
