#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"

namespace qh {

class CodexAppServer;
class CodexShim;
struct ShimTurn;
struct ShimInferenceCall;

// Keeps the coding-agent process and its model bridge ready for this application. One per
// process; a test may make its own with its own program.
class CodexSession {
public:
    // What the session takes from the coding-agent runtime and its janitor.
    struct Runtime {
        std::function<QCoro::Task<std::optional<QString>>()> locate;
        std::function<QString()> home;
        std::function<QString()> model;
        std::function<void(int port)> writeConfig;
        // Kills leftover coding-agent processes of earlier launches; how many.
        std::function<QCoro::Task<int>()> reapOrphans;
        std::function<bool()> enabled;
        std::function<platform::Subscription(std::function<void()>)> listenChanges;
        // The shim's model calls; the product's model proxy when unset.
        std::function<QCoro::Task<ShimTurn>(ShimInferenceCall)> inference;
    };
    // This computer's coding-agent runtime.
    static Runtime installed();

    explicit CodexSession(Runtime runtime = installed());
    ~CodexSession();
    CodexSession(const CodexSession &) = delete;
    CodexSession &operator=(const CodexSession &) = delete;

    static CodexSession &instance();

    // None when the coding agent is ready, else why not.
    // project: a folder the coding agent is about to work in; a running agent that may not
    // change it starts again with it writable.
    QCoro::Task<std::optional<QString>> ensureReady(QString project = {});
    void _watchToggle();
    // Stops the coding-agent process and the model bridge.
    QCoro::Task<> shutdown();

    std::shared_ptr<CodexAppServer> server() const { return _server; }
    std::shared_ptr<CodexShim> shim() const { return _shim; }
    QString model() const { return _runtime.model ? _runtime.model() : QString(); }
    QCoro::Task<int> reapOrphans();

private:
    Runtime _runtime;
    std::shared_ptr<CodexShim> _shim;
    std::shared_ptr<CodexAppServer> _server;
    // The folders coding jobs worked in this session: the agent may change them.
    QStringList _projects;
    std::optional<platform::Subscription> _toggleWatch;
};

} // namespace qh
