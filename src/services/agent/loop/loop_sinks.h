#pragma once
#include <QString>
#include <memory>
#include "services/agent/loop/loop_sink.h"

namespace qh {

struct DelegateStep;

// The optional live streams of one run; any of them may be absent.
struct LoopSinks {
    std::shared_ptr<LoopSink<QString>> text;       // reply pieces, with seams between model calls
    std::shared_ptr<LoopSink<QString>> reasoning;  // reasoning pieces
    std::shared_ptr<LoopSink<QString>> progress;   // progress lines of tools
    std::shared_ptr<LoopSink<std::shared_ptr<const DelegateStep>>> steps;  // delegated work
};

} // namespace qh
