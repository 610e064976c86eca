#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/time/timestamp.h"
#include "services/device/coding/code_project.h"

namespace qh {

// What a project name or folder resolved to.
struct ProjectMatch {
    std::optional<CodeProject> project;
    // The trimmed query when nothing was chosen; "" when a project was.
    QString query;
    QList<CodeProject> candidates;
    bool ambiguous() const { return candidates.size() > 1; }
};

// The folders the coding agent works in, so that a project named in plain words becomes a
// folder and its last coding-agent thread can be resumed. Kept in ~/.quarnhold/code-projects.json.
// A file that cannot be read counts as empty and is moved aside to code-projects.json.bad
// before the first save, so one bad field never wipes the projects. A change that cannot be
// written throws std::runtime_error from remember, confirm and noteSession; memory keeps it.
class ProjectRegistry {
public:
    // The list file; the roots a scan searches (empty: the default roots under the home folder).
    explicit ProjectRegistry(QString file, QStringList roots = {});
    static ProjectRegistry &instance();

    QList<CodeProject> all();
    CodeProject remember(const QString &folder, bool confirmed = false);
    void confirm(const QString &folder);
    void noteSession(const QString &folder, const QString &threadId);
    std::optional<CodeProject> lastActive();
    ProjectMatch resolve(const QString &query);
    // Remembers every repository found under the roots, in the order found.
    QList<CodeProject> scan();
    QStringList defaultRoots() const;
    // False when the file existed but could not be read (the list then reads as empty).
    bool readable() {
        load();
        return !_readFailed;
    }

    static bool _looksAbsolute(const QString &text);
    // Trimmed, trailing "/" removed.
    static QString folderKey(const QString &path);

private:
    struct Entry {
        CodeProject project;
        std::optional<platform::Timestamp> lastActiveAt;
    };
    void load();
    void save();

    QString _file;
    QStringList _roots;
    bool _loaded = false;
    bool _readFailed = false;
    QList<Entry> _entries;
};

} // namespace qh
