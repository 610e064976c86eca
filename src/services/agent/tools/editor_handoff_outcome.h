#pragma once
#include <QList>
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

class RunContext;
struct Failure;

// What the editor tools' results of one model reply mean for the turn: whether a handoff was
// taken, refused or waits for the person's OK; whether one corrected retry is worth it; the
// reply that ends the turn; and what the run's failure ledger learns.
class EditorHandoffOutcome {
public:
    // `started` true, and neither `ok` nor `success` false.
    static bool _handoffAccepted(const Json &result);
    // `awaiting_approval` true with a non-empty `approval_id`.
    static bool waitsOnCard(const Json &result);

    // True when a failed handoff failed for a reason a retry can mend (not rights, sign-in or
    // credits).
    static bool canRepairEditorHandoff(const QList<Json> &results);

    // Writes the editor step to the run's ledger (when the run has one) and gives the failure
    // to report, or none.
    static std::optional<Failure> noteEditorRound(const RunContext &context, const QString &tool,
                                                  const QList<Json> &results);

    // The reply that ends a turn that handed work off; refusals go to the debug log only.
    static QString editorHandoffSummary(const QList<Json> &results, const QString &request);
    static QString heldHandoffLine();
    static QString _oneEditorStarted(const Json &result, const QString &request);
    // The request as a short gist for a steer ("make it red"), or the empty text.
    static QString steerGist(const QString &request);
};

} // namespace qh
