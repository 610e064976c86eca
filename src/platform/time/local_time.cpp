#include "platform/time/local_time.h"

namespace qh::platform {

namespace {

thread_local LocalTimePass *currentPass = nullptr;
constexpr qint64 kQuarterMs = 15 * 60 * 1000;

QDateTime plainLocal(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime); }

// Floor division: instants before the epoch fall in the quarter hour before theirs too.
qint64 quarterOf(qint64 ms) { return ms >= 0 ? ms / kQuarterMs : -((-ms + kQuarterMs - 1) / kQuarterMs); }

} // namespace

LocalTimePass::LocalTimePass() : _outermost(currentPass == nullptr) {
    if (_outermost) currentPass = this;
}

LocalTimePass::~LocalTimePass() {
    if (_outermost) currentPass = nullptr;
}

QDateTime localTime(Timestamp t) {
    const qint64 ms = t.millis();
    if (!currentPass) return plainLocal(ms);
    const qint64 quarter = quarterOf(ms);
    auto it = currentPass->_offsets.find(quarter);
    if (it == currentPass->_offsets.end()) {
        // Zones change their offset on whole quarter hours; a quarter hour whose two ends differ
        // is converted instant by instant (none changes twice within one).
        const int first = plainLocal(quarter * kQuarterMs).offsetFromUtc();
        const int last = plainLocal(quarter * kQuarterMs + kQuarterMs - 1).offsetFromUtc();
        it = currentPass->_offsets.insert(quarter, first == last ? std::optional<int>(first) : std::nullopt);
    }
    if (!*it) return plainLocal(ms);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, **it);
}

} // namespace qh::platform
