#include "services/device/approval/remembered_answers.h"

namespace qh {

QString RememberedAnswers::_norm(const QString &path) {
    QString n = path;
    n.replace(u'\\', u'/');
    n = n.toLower();
    while (n.size() > 1 && n.endsWith(u'/')) n.chop(1);
    return n;
}

bool RememberedAnswers::coversFolder(const std::optional<QString> &path) const {
    if (!path || path->trimmed().isEmpty()) return false;
    const QString p = _norm(*path);
    for (const QString &folder : folders) {
        const QString f = _norm(folder);
        if (!f.isEmpty() && (p == f || p.startsWith(f + u'/')) && rememberable(folder)) return true;
    }
    return false;
}

bool RememberedAnswers::rememberable(const QString &folder) const {
    const QString n = _norm(folder.trimmed());
    if (n.isEmpty() || n == u"/" || n == u".") return false;
    QStringList own = personalFolders;
    if (!home.isEmpty()) own.prepend(home);
    for (const QString &place : own) {
        const QString p = _norm(place);
        if (p.isEmpty()) continue;
        if (n == _norm(home) || p.startsWith(n + u'/')) return false;
    }
    return true;
}

} // namespace qh
