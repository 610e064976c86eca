#pragma once
#include <QString>
#include <QStringList>

namespace qh {

// Suggested first questions for the active agent; only personalised ones are cached.
struct AgentOpeners {
    QStringList questions;
    bool personalized = false;
    QString fingerprint;

    bool operator==(const AgentOpeners &) const = default;
};

} // namespace qh
