#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// The computer-use driver's report of its macOS grants.
struct CuaMacGrants {
    QString status;
    bool fromDaemon = false;
    std::optional<QString> reason;

    bool granted() const { return status == QLatin1String("granted"); }
    // None when granted, else the sentence for the person and the agent.
    std::optional<QString> problem() const;

    // The JSON object from the first "{" of the text; none for anything else.
    static std::optional<CuaMacGrants> parse(const QString &text);
    static CuaMacGrants fromJson(const Json &object);
};

} // namespace qh
