#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "services/device/coding/codex_runtime.h"

namespace qh {

// The coding agent on this computer: switched on or off, downloaded and ready, its download's
// progress, and another try after a failed download.
class CodingAgentCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString state READ stateName NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString progress READ progressText NOTIFY changed)
    Q_PROPERTY(QString readyLine READ readyLine NOTIFY changed)
    Q_PROPERTY(bool switchOn READ switchOn NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
public:
    explicit CodingAgentCardState(QObject *parent = nullptr);

    CodingAgentState state() const { return _state; }
    QString stateName() const;
    QString subtitle() const {
        return subtitleOf(_state, CodexRuntime::instance().model(), !CodexRuntime::instance().packageUrl().isEmpty());
    }
    // The progress text, or "Working…" without one.
    QString progressText() const { return _progress.value_or(QStringLiteral("Working…")); }
    QString readyLine() const { return readyLineOf(_installedBytes, _version); }
    // Off too after a failure that only the person can mend: the text asks them to switch it on again.
    bool switchOn() const { return switchOnFor(_state, CodexRuntime::instance().lastError()); }
    static bool switchOnFor(CodingAgentState state, const std::optional<QString> &lastError);
    QString failure() const { return failureOf(CodexRuntime::instance().lastError()); }

    Q_INVOKABLE void toggle(bool on);
    Q_INVOKABLE void retry();
    QCoro::Task<> _refresh();
    QCoro::Task<> _toggle(bool on);
    QCoro::Task<> _retry();

    // downloads: this install has a package to download (else the program on PATH is used).
    static QString subtitleOf(CodingAgentState state, const QString &model, bool downloads = true);
    // Empty for 0 bytes, else the whole megabytes and " MB on disk".
    static QString sizeOf(qint64 bytes);
    // "Ready · version " and the installed program's version, or plain "Ready" when it does not say.
    static QString readyLineOf(qint64 bytes, const std::optional<QString> &version);
    // The line under a failed install: a failed download, unless there is nothing to download
    // from here, which only the person can mend.
    static QString failureOf(const std::optional<QString> &installError);

signals:
    void changed();

private:
    CodexRuntime::Progress progressSink();
    CodingAgentState _state = CodingAgentState::Off;
    std::optional<QString> _progress;
    qint64 _installedBytes = 0;
    std::optional<QString> _version;
    platform::Subscription _changes;
};

} // namespace qh
