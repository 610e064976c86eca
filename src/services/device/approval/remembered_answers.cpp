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
        if (!f.isEmpty() && (p == f || p.startsWith(f + u'/'))) return true;
    }
    return false;
}

} // namespace qh
