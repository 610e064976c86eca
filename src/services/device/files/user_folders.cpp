#include "services/device/files/user_folders.h"

#include <QFile>
#include <QProcessEnvironment>

#include "platform/registry/process_instance.h"
#include "platform/text/ecma_regex.h"

namespace qh {

namespace {

struct CurrentUserFolders {
    std::optional<UserFolders> folders;
};

QString joinedUnder(const QString &home, const QString &name) {
    return home.endsWith(u'/') ? home + name : home + u'/' + name;
}

} // namespace

const UserFolders &UserFolders::current() {
    std::optional<UserFolders> &folders = platform::processInstance<CurrentUserFolders>().folders;
    if (!folders) folders = resolve(QProcessEnvironment::systemEnvironment());
    return *folders;
}

UserFolders UserFolders::resolve(const QProcessEnvironment &environment) {
    UserFolders f;
    f.home = environment.value(QStringLiteral("USERPROFILE"));
    if (f.home.isEmpty()) f.home = environment.value(QStringLiteral("HOME"));
    QHash<QString, QString> dirs;
    if (!f.home.isEmpty()) dirs = _xdgDirs(_readIfThere(joinedUnder(f.home, QStringLiteral(".config/user-dirs.dirs"))), f.home);
    const auto pick = [&](const QString &kind, const QString &usual) {
        if (const auto it = dirs.constFind(kind); it != dirs.constEnd()) return *it;
        return f.home.isEmpty() ? QString() : joinedUnder(f.home, usual);
    };
    f.documents = pick(QStringLiteral("DOCUMENTS"), QStringLiteral("Documents"));
    f.desktop = pick(QStringLiteral("DESKTOP"), QStringLiteral("Desktop"));
    f.downloads = pick(QStringLiteral("DOWNLOAD"), QStringLiteral("Downloads"));
    return f;
}

QString UserFolders::promptSection() const {
    if (home.isEmpty()) return {};
    return QStringLiteral("\n\n## THIS COMPUTER\nHome: ") + home + QStringLiteral("\nDocuments: ") + documents +
           QStringLiteral("\nDesktop: ") + desktop + QStringLiteral("\nDownloads: ") + downloads +
           QStringLiteral("\nThese are the real folders on this computer. Use them exactly as written; never guess a "
                          "path such as `C:\\Users\\user\\…`.");
}

QHash<QString, QString> UserFolders::_xdgDirs(const std::optional<QString> &text, const QString &home) {
    QHash<QString, QString> dirs;
    if (!text) return dirs;
    static const platform::text::EcmaRegex line(QStringLiteral(R"re(^\s*XDG_(\w+)_DIR\s*=\s*"([^"]+)")re"),
                                                platform::text::EcmaRegex::Multiline);
    for (const platform::text::EcmaRegex::Match &m : line.globalMatch(*text)) {
        QString path = m.captured(2);
        path.replace(QStringLiteral("$HOME"), home);
        // "$HOME/" is how the file says a folder is the home folder itself: not a folder of its own.
        if (!path.startsWith(u'/') || path == home || path == home + u'/') continue;
        dirs.insert(m.captured(1), path);
    }
    return dirs;
}

std::optional<QString> UserFolders::_readIfThere(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

} // namespace qh
