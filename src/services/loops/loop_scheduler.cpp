#include "services/loops/loop_scheduler.h"

#include <QDebug>

#include "platform/registry/process_instance.h"

namespace qh {

LoopScheduler &LoopScheduler::instance() { return platform::processInstance<LoopScheduler>(); }

LoopScheduler::~LoopScheduler() { _timer.cancel(); }

void LoopScheduler::start() {
    if (std::exchange(_started, true)) return;
    _timer = platform::Clock::current().periodic(SweepInterval, [this] {
        if (!sweep) return;
        try {
            sweep();
        } catch (const std::exception &e) {
            qDebug().noquote() << "[loops] sweep failed: " + QString::fromUtf8(e.what());
        }
    });
}

} // namespace qh
