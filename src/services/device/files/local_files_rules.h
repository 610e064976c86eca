#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace qh {

// What the file tool borrows from the shell rules, which sit above this area: the names of
// files that usually hold a password or key, and the rows for files that run on their own
// later (shell profiles, git hooks, crontabs, the Startup folder). Start-up binds the shell's
// tables as a registry entry; without it the file tool applies only its own folder rows.
struct LocalFilesRules {
    // The secret file's name as it appears in the text, or none.
    std::function<std::optional<QString>(const QString &text)> secretNamedIn;
    // Why changing the file at this path needs the person (the matching row's reason), or none.
    std::function<std::optional<QString>(const QString &path)> runsLater;

    // The registered rules, or nullptr when nothing registered them.
    static std::shared_ptr<LocalFilesRules> bound();
};

} // namespace qh
