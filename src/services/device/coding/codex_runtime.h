#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"

namespace qh {

// The outside coding agent on this computer: where its program is, its home folder, the model
// it uses and its configuration. Still to come: the pinned install under the runtime folder,
// the login PATH search, the person's on/off switch and model preference, and the state.
class CodexRuntime {
public:
    static CodexRuntime &instance();

    // The program's path, or none when it is not installed.
    QCoro::Task<std::optional<QString>> locate();
    // Points the coding agent's model provider at the loopback bridge on this port.
    void writeConfig(int port);
    QString model() const { return _model; }
    // ~/.quarnhold/codex
    QString codexHome() const;
    bool enabled() const { return _enabled; }
    // One call whenever the state or the switch changes.
    platform::Subscription listenChanges(std::function<void()> listener);

private:
    QString _model;
    bool _enabled = true;
    std::function<void()> _listener;
};

} // namespace qh
