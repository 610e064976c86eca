#pragma once
#include <QString>

namespace qh {

// A folder the person codes in, as the project registry knows it.
struct CodeProject {
    QString name;
    QString path;
    bool confirmed = false;
    // The coding agent's last thread there; empty when none.
    QString codexThreadId;
};

} // namespace qh
