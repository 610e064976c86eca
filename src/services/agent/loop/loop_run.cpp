#include "services/agent/loop/loop_run.h"
#include "services/agent/loop/turn_text.h"

namespace qh {

bool LoopRun::steer(const QString &text) {
    const QString t = text.trimmed();
    if (!isLive() || t.isEmpty()) return false;
    steerQueue << t;
    if (steerQueue.size() > kSteerQueueLimit) steerQueue = QStringList{steerQueue.join(QLatin1Char('\n'))};
    if (modelCallToken && !modelCallRetrying) modelCallToken->cancel();
    return true;
}

bool LoopRun::stopCurrentTool() {
    if (!isLive() || !stepToken || stepToken->isCancelled()) return false;
    stepToken->cancel();
    return true;
}

void LoopRun::putText(const QString &piece) {
    if (piece.isEmpty() || !isLive()) return;
    if (_seamDue) {
        _seamDue = false;
        const QString seam = turnTextSeam(_lastPiece, piece);
        if (!seam.isEmpty()) put(sinks.text, seam);
    }
    put(sinks.text, piece);
    if (!(piece.trimmed().isEmpty() && _lastPiece.trimmed().isEmpty())) _lastPiece = piece;
}

void LoopRun::putReasoning(const QString &piece) {
    if (isLive()) put(sinks.reasoning, piece);
}

} // namespace qh
