#pragma once
#include <QString>
#include <optional>

namespace qh {

// Whether a run still owns the live progress of its thread: once the server shows the run ended
// or another claim took the card, this run's late writes would overwrite the newer one's.
class RunTraceGate {
public:
    explicit RunTraceGate(QString ownClaimId) : ownClaimId(std::move(ownClaimId)) {}

    void onBeat(const QString &status) {
        if (!status.isEmpty() && status != QLatin1String("running")) mirrorOn = false;
    }
    void onSnapshot(const QString &claimId, const std::optional<QString> &status) {
        if (claimId == ownClaimId) {
            seenOwnClaim = true;
            if (status != QStringLiteral("running")) mirrorOn = false;
        } else if (seenOwnClaim) {
            mirrorOn = false;
        }
    }

    QString ownClaimId;
    bool mirrorOn = true;
    bool seenOwnClaim = false;
};

} // namespace qh
