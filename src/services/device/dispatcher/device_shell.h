#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/cancellation_token.h"
#include "platform/json.h"
#include "services/device/approval/approval_facts.h"
#include "services/device/approval/approval_run.h"
#include "services/device/files/path_probe.h"

namespace qh {

// The shell runner as the device tools call it (it sits in a layer above this one and is
// registered in the service registry at start-up).
struct DeviceShell {
    struct Call {
        ApprovalRun run;
        // The command, or the Python code.
        QString code;
        bool forceAsk = false;
        std::function<void(const ApprovalFacts &)> onDone;
        // One output line at a time; commands only.
        std::function<void(const QString &line)> onOutput;
        PathProbe probe;
        std::optional<int> timeoutSeconds;
        std::optional<QString> cwd;
        // The running step's stop token: the person's stop ends the command and what it started.
        std::shared_ptr<platform::CancelSignal> stop;
    };
    std::function<QCoro::Task<Json>(Call)> run;
    std::function<QCoro::Task<Json>(Call)> python;
};

} // namespace qh
