#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"

namespace qh {

enum class CodingAgentState { Off, NotInstalled, Installing, Ready, Failed };

// The outside coding agent on this computer: the person's switch, the pinned install under
// ~/.quarnhold/codex-cli, where its program is, the model it uses and its configuration.
class CodexRuntime {
public:
    using Progress = std::function<void(const QString &)>;
    static constexpr auto PinnedVersion = "0.147.0";

    static CodexRuntime &instance();

    // The program's path, or none when it is not installed: the pinned install's program,
    // else a "codex" on the search path.
    QCoro::Task<std::optional<QString>> locate();
    QCoro::Task<CodingAgentState> state();
    // Every file under the install folder, links not followed.
    QCoro::Task<qint64> installedBytes();
    // Keeps the switch; switching on installs when the program is not found.
    QCoro::Task<> setEnabled(bool on, Progress progress);
    // Downloads and unpacks the pinned package; false when it did not finish (or one runs).
    QCoro::Task<bool> install(Progress progress);
    // Points the coding agent's model provider at the loopback bridge on this port.
    void writeConfig(int port);
    // The person's model, or the default when none or "auto".
    QString model() const;
    // ~/.quarnhold/codex
    QString codexHome() const;
    // ~/.quarnhold/codex-cli
    QString rootFolder() const;
    bool enabled() const;
    bool installing() const { return _installing; }
    std::optional<QString> lastError() const { return _lastError; }
    // One call whenever the state or the switch changes.
    platform::Subscription listenChanges(std::function<void()> listener);

    // The package tarball for this computer's processor. QUARNHOLD_NPM_REGISTRY replaces
    // the public registry (tests serve a package of their own).
    static QString packageUrl();

private:
    void announce();
    std::optional<QString> pinnedProgram() const;
    bool _installing = false;
    std::optional<QString> _lastError;
    int _nextListener = 0;
    QList<std::pair<int, std::function<void()>>> _listeners;
};

} // namespace qh
