#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

struct BrowserHandoff;

// What the editor tools use of the website and of the agent browser's neighbours; registered
// in the service registry at start-up. An empty member reads as "nothing there".
struct EditorServices {
    // The website tool "editors" with {"action": "list"}, each call through a web client of
    // its own; failures come back as maps with "success" false.
    std::function<QCoro::Task<Json>()> listEditors;
    // A one-time sign-in handoff for the agent browser; none on any failure.
    std::function<QCoro::Task<std::optional<BrowserHandoff>>()> browserHandoff;
    // The name of the avatar whose browser profile hosts the editor; "" when unknown.
    std::function<QCoro::Task<QString>(Json arguments)> avatarName;
    // The DevTools port of BrowserOS when it is ready, else none.
    std::function<QCoro::Task<std::optional<int>>()> browserOsPort;
};

} // namespace qh
