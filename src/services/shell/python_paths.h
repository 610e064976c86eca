#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace qh {

class Where;

// What a Python script writes and deletes, worked out from its text alone: one-line
// assignments, string literals and the common os.path and pathlib forms. Whatever cannot be
// followed comes back as none, so that the caller can fall back to a cautious answer.
class PythonPaths {
public:
    PythonPaths() = delete;

    using Names = QHash<QString, QString>;

    struct Writes {
        QStringList files;
        QStringList folders;
        // A target could not be worked out, a mode is held in a variable, or no known write
        // call was found at all.
        bool opaque = false;
    };

    // Each name's last one-line assignment, when that can be followed.
    static Names names(const QString &script, const Where &where);
    static std::optional<QString> path(const QString &expression, const Names &names, const Where &where);
    static Writes writeTargets(const QString &script, const Where &where);
    // Absolute paths the script deletes; none when there is no delete call of the known forms
    // or one whose target cannot be worked out.
    static std::optional<QStringList> removeTargets(const QString &script, const Where &where);
};

} // namespace qh
