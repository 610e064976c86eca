#pragma once
#include <QString>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/device/approval/approval_facts.h"

namespace qh {

struct PathProbe;

// The local files tool as its device row reaches it: the facts its approval is judged by,
// then the operation itself. The default is the tool set's LocalFilesTool.
class LocalFilesAccess {
public:
    virtual ~LocalFilesAccess() = default;
    virtual ApprovalFacts facts(const QString &action, const Json &arguments, const PathProbe &probe) = 0;
    virtual QCoro::Task<Json> execute(QString action, Json arguments) = 0;
};

} // namespace qh
