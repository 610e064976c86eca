#pragma once
#include <QString>
#include <functional>
#include <optional>
#include "platform/async/subscription.h"
#include "platform/cloud/db/cloud_map.h"

namespace qh {

// Calls back once, the first time a run's document asks for a stop.
class RunStopListener {
public:
    RunStopListener() = delete;
    static platform::Subscription watch(std::function<void()> onStop, const QString &runId, const QString &uid);
    static bool stopAsked(const std::optional<platform::cloud::CloudMap> &data);
};

} // namespace qh
