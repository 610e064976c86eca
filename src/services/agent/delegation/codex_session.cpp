/*
 * Brings up the coding agent and the local model bridge it talks to, and takes both down again.
 * ensureReady finds the program, starts the bridge, writes the config with the bridge's port and
 * then keeps or replaces the agent process; server() and shim() are meant to be read after it
 * returns none. shutdown empties the same two members, so the next ensureReady builds new ones.
 * The folder list is not emptied, so a replacement agent is given the folders gathered so far.
 */
#include "services/agent/delegation/codex_session.h"

#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "services/device/coding/codex_app_server.h"
#include "services/device/coding/codex_janitor.h"
#include "services/device/coding/codex_runtime.h"
#include "services/device/coding/codex_shim.h"
#include "services/agent/delegation/quarnhold_inference.h"

namespace qh {

CodexSession::Runtime CodexSession::installed() {
    Runtime r;
    r.locate = [] { return CodexRuntime::instance().locate(); };
    r.home = [] { return CodexRuntime::instance().codexHome(); };
    r.model = [] { return CodexRuntime::instance().requestedModel(); };
    r.writeConfig = [](int port) { CodexRuntime::instance().writeConfig(port); };
    r.reapOrphans = [] { return CodexJanitor::instance().reapOrphans(); };
    r.enabled = [] { return CodexRuntime::instance().enabled(); };
    r.listenChanges = [](std::function<void()> fn) { return CodexRuntime::instance().listenChanges(std::move(fn)); };
    return r;
}

CodexSession::CodexSession(Runtime runtime) : _runtime(std::move(runtime)) {}

CodexSession::~CodexSession() {
    // A destructor cannot await stop(), so the client is only disposed here.
    if (_server) _server->dispose();
}

CodexSession &CodexSession::instance() {
    static CodexSession session;
    return session;
}

QCoro::Task<int> CodexSession::reapOrphans() {
    if (!_runtime.reapOrphans) co_return 0;
    auto reaping = _runtime.reapOrphans();
    co_return co_await std::move(reaping);
}

// Registers at most one listener, kept alive by _toggleWatch. A change that leaves enabled() false
// starts shutdown without anyone waiting for it.
void CodexSession::_watchToggle() {
    if (_toggleWatch || !_runtime.listenChanges) return;
    _toggleWatch = _runtime.listenChanges([this] {
        if (_runtime.enabled && !_runtime.enabled()) platform::fireAndForget(shutdown(), QStringLiteral("[codex] shutdown"));
    });
}

QCoro::Task<std::optional<QString>> CodexSession::ensureReady(QString project) {
    auto locating = _runtime.locate();
    const std::optional<QString> program = co_await std::move(locating);
    if (!program) co_return QStringLiteral("The coding agent is not installed yet.");
    _watchToggle();
    if (!_shim) _shim = std::make_shared<CodexShim>(_runtime.inference ? _runtime.inference : CodexShim::Inference(quarnholdInference));
    const int port = _shim->start();
    // Without a token the agent could not be given its bridge, so the launch ends here with a
    // reason.
    const std::optional<QString> token = _shim->token();
    if (!token) co_return QStringLiteral("The Quarnhold model bridge did not start.");
    if (_runtime.writeConfig) _runtime.writeConfig(port);
    // Leftovers are reaped only while this session holds no server. A failure to reap is
    // swallowed, so it does not block the launch.
    if (!_server) {
        try {
            auto reaping = reapOrphans();
            co_await std::move(reaping);
        } catch (...) {
        }
    }
    // Added before the reuse check so that a restart already includes it. If the running agent may
    // write only A and B is asked for, writes(B) is false and the replacement is built with both A
    // and B.
    if (!project.isEmpty() && !_projects.contains(project)) _projects << project;
    if (_server && _server->isRunning() && (project.isEmpty() || _server->writes(project))) co_return std::nullopt;
    if (_server) {
        // The member is emptied before the wait, so server() does not hand out a client that is
        // being stopped.
        std::shared_ptr<CodexAppServer> gone = std::exchange(_server, nullptr);
        auto stopping = gone->stop();
        co_await std::move(stopping);
        gone->dispose();
    }
    auto server = std::make_shared<CodexAppServer>(_runtime.home ? _runtime.home() : QString(), *program, *token,
                                                   quint16(port), _projects);
    // C++ does not allow co_await inside a catch handler, so the message is carried out and the
    // cleanup is awaited below.
    std::optional<QString> failure;
    try {
        auto starting = server->start();
        co_await std::move(starting);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure) {
        // The half-started process is ended; the next call makes a new client.
        auto stopping = server->stop();
        co_await std::move(stopping);
        server->dispose();
        co_return QStringLiteral("The coding agent would not start: ") + *failure;
    }
    _server = std::move(server);
    co_return std::nullopt;
}

QCoro::Task<> CodexSession::shutdown() {
    // Taken out of the member before the wait, so a second shutdown meanwhile finds no server to
    // stop again. The bridge goes after the agent that uses it.
    if (std::shared_ptr<CodexAppServer> server = std::exchange(_server, nullptr)) {
        auto stopping = server->stop();
        co_await std::move(stopping);
        server->dispose();
    }
    if (std::shared_ptr<CodexShim> shim = std::exchange(_shim, nullptr)) shim->stop();
}

} // namespace qh
