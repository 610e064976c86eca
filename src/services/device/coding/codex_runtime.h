#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"

namespace qh {

// Callers compare ordinals: keep this order.
enum class CodingAgentState { Off, NotInstalled, Installing, Ready, Failed };

// The outside coding agent on this computer: the person's switch, the pinned install under
// ~/.quarnhold/codex-cli, where its program is, the model it uses and its configuration.
class CodexRuntime {
public:
    using Progress = std::function<void(const QString &)>;
    static constexpr auto PinnedVersion = "0.147.0";

    // Where the pinned archive comes from: the registry's download endpoint and the archive's
    // SHA-256 for this computer. Both are build settings, empty unless the build names them;
    // with no endpoint the app installs nothing and asks the person to install the program.
    struct ArchiveSource {
        QString registry;
        QString sha256;
    };
    static ArchiveSource builtInArchiveSource();

    static CodexRuntime &instance();

    // The program's path, or none when it is not installed: the pinned install's program,
    // else a "codex" on the person's login search path.
    QCoro::Task<std::optional<QString>> locate();
    QCoro::Task<bool> isInstalled();
    QCoro::Task<CodingAgentState> state();
    // Every file under the install folder, links not followed.
    QCoro::Task<qint64> installedBytes();
    // Keeps the switch; switching on installs when the program is not found.
    QCoro::Task<> setEnabled(bool on, Progress progress);
    // Downloads, checks and unpacks the pinned package; false when it did not finish (or one runs).
    QCoro::Task<bool> install(Progress progress);
    // Points the coding agent's model provider at the loopback bridge on this port.
    void writeConfig(int port);
    // The model the agent runs on (what the settings card shows): the person's choice, else the
    // model this computer's server is set up with (its variable, then model.json), else words
    // saying so.
    QString model() const;
    // The installed program's own version ("codex --version"), none when it is not installed
    // or does not say.
    QCoro::Task<std::optional<QString>> installedVersion();
    // The version in a "--version" answer ("codex-cli 0.150.2" gives "0.150.2").
    static std::optional<QString> _versionIn(const QString &answer);
    // The id the agent asks for: the person's model, or "auto" when none or "auto", so that the
    // model proxy picks the configured endpoint's own model rather than a hosted default id.
    QString requestedModel() const;
    // ~/.quarnhold/codex
    QString codexHome() const;
    // ~/.quarnhold/codex-cli
    QString rootFolder() const;
    bool enabled() const;
    bool installing() const { return _installing; }
    std::optional<QString> lastError() const { return _lastError; }
    // One call whenever the state or the switch changes.
    platform::Subscription listenChanges(std::function<void()> listener);

    void setArchiveSource(ArchiveSource source) { _source = std::move(source); }
    const ArchiveSource &archiveSource() const { return _source; }
    // The archive's address on the configured registry; empty when none is configured.
    QString packageUrl() const;

    // USERPROFILE, else HOME, else the current folder.
    static QString _home();
    // "linux-x64" or "linux-arm64" here (the package's suffix for this processor).
    static QString _suffixForHost();
    // The vendor folder of the suffix; empty for a suffix without one.
    static QString _tripleForSuffix(const QString &suffix);
    // The `model` line's value: the id when it is plain, else "auto".
    static QString _configModel(const QString &model);
    static QString _configText(const QString &model, int port);
    static inline const QString kDefaultModel = QStringLiteral("deepseek/deepseek-v4.1-flash");
    static inline const QString kServersModel = QStringLiteral("the model set up on this computer");
    static inline const QString kNotDownloadable = QStringLiteral(
        "this app does not download the coding agent on this computer. Install the \"codex\" program yourself "
        "(npm install -g @openai/codex) so that it is on your PATH, then switch Coding on again");

private:
    void announce();
    QString stagingFolder() const;
    QString versionFolder() const;
    QCoro::Task<std::optional<QString>> _which();
    QCoro::Task<> _installSteps(const Progress &say);

    ArchiveSource _source = builtInArchiveSource();
    bool _installing = false;
    std::optional<QString> _lastError;
    int _nextListener = 0;
    QList<std::pair<int, std::function<void()>>> _listeners;
};

} // namespace qh
