#pragma once
#include <QStringList>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// What a clean-up did and left alone.
struct CleanupReport {
    int processesKilled = 0;
    qint64 bytesFreed = 0;
    QStringList removed;
    QStringList kept;
    QStringList problems;

    bool didAnything() const { return processesKilled > 0 || bytesFreed > 0 || !removed.isEmpty(); }
    QString freedHuman() const;
    QString summary() const;
    Json toJson() const;
};

// Removes what the coding agent leaves behind: processes of earlier launches and old files.
// Still to come: finding and killing leftover process trees and the file sweep; until then
// both report nothing done.
class CodexJanitor {
public:
    virtual ~CodexJanitor() = default;
    static CodexJanitor &instance();

    // How many leftover process trees were killed.
    virtual QCoro::Task<int> reapOrphans();
    virtual QCoro::Task<CleanupReport> sweep(bool aggressive = false);
};

} // namespace qh
