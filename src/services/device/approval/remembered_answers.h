#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace qh {

// The person's standing answers that the approval decision consults, taken from the device
// policy for each check.
struct RememberedAnswers {
    // Folders the person always allows.
    QStringList folders;
    // The person always allows installs.
    bool installs = false;

    // The path is one of the always-allowed folders or lies inside one.
    bool coversFolder(const std::optional<QString> &path) const;

    // The form paths are compared in: "/" for "\", lower case, no trailing "/" (a lone "/"
    // stays). Not trimmed.
    static QString _norm(const QString &path);
};

} // namespace qh
