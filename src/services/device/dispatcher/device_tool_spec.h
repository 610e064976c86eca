#pragma once
#include <QList>
#include <QString>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

struct DeviceToolCall;
struct DeviceToolResult;

// How a call is approved before its handler runs.
enum class DeviceApproval {
    // The device policy's verdict for its key; in ask mode another device's call gets a card.
    policy,
    // Only reads: never a card.
    read,
    // Judged by the approval gate inside the handler, from what the call would do.
    gate,
    // Never a card, and outside every agent profile's tool scope.
    unscoped,
};

// One tool that acts on this computer: its name, how it is approved and what runs it. The
// table in device_tools_dispatch.cpp holds every one, in the order they are advertised.
struct DeviceToolSpec {
    using Handler = QCoro::Task<DeviceToolResult> (*)(DeviceToolCall call);

    QString name;
    DeviceApproval approval = DeviceApproval::policy;
    // None for a capability that is only advertised, never called by name.
    Handler handler = nullptr;
    // Offered to other devices (through the device policy's filter).
    bool advertised = true;
    // For a gated tool: the calls that only read, which never get a card.
    bool (*readsWhen)(const Json &arguments) = nullptr;
};

// Every device tool in advertising order.
const QList<DeviceToolSpec> &deviceToolSpecs();
// None for a name the table does not hold.
const DeviceToolSpec *findDeviceTool(const QString &name);

} // namespace qh
