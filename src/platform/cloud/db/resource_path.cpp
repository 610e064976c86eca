/*
 * Checks document and collection paths and makes new ids. A path is split at its slashes, each
 * segment goes through the same id check that `checkId` offers for a lone id, and the segment
 * count then decides which kind of path it is. The first problem found comes back as text.
 */
#include "platform/cloud/db/resource_path.h"

#include <QStringTokenizer>

#include <QRandomGenerator>
#include <QStringList>

namespace qh::platform::cloud::detail {

namespace {
QString checkIdOf(QStringView id) {
    if (id.isEmpty()) return QStringLiteral("empty segment");
    // Only a lone id can fail here: a path's segments are already split at "/".
    if (id.contains(QLatin1Char('/'))) return QStringLiteral("\"/\" inside an id");
    // Stored and sent as UTF-8, where half a surrogate pair has no form.
    if (!id.isValidUtf16()) return QStringLiteral("half of a surrogate pair inside an id");
    if (id == QLatin1String(".") || id == QLatin1String("..")) return QStringLiteral("\"%1\" is not a valid id").arg(id);
    // "__a__" is refused, while "____" passes, being only four long.
    if (id.size() > 4 && id.startsWith(QLatin1String("__")) && id.endsWith(QLatin1String("__")))
        return QStringLiteral("\"%1\" is a reserved id").arg(id);
    return {};
}

// Every write checks its paths: the segments are looked at in place, none copied.
QString checkSegments(const QString &path, bool document) {
    if (path.isEmpty()) return QStringLiteral("An empty path is not valid");
    qsizetype segments = 0;
    // Empty parts are kept, so a leading, trailing or doubled "/" is refused as an empty segment.
    for (const QStringView s : QStringTokenizer(path, QLatin1Char('/'))) {
        ++segments;
        const QString err = checkIdOf(s);
        if (!err.isEmpty()) return QStringLiteral("Invalid path \"%1\": %2").arg(path, err);
    }
    // An even count names a document: "a/b" has 2, "a/b/c" has 3 and is a collection.
    if ((segments % 2 == 0) != document)
        return document ? QStringLiteral("\"%1\" is a collection path, not a document path").arg(path)
                        : QStringLiteral("\"%1\" is a document path, not a collection path").arg(path);
    return {};
}
} // namespace

QString ResourcePath::checkCollectionPath(const QString &path) { return checkSegments(path, false); }
QString ResourcePath::checkDocumentPath(const QString &path) { return checkSegments(path, true); }

QString ResourcePath::checkId(const QString &id) { return checkIdOf(id); }

bool ResourcePath::isUnder(const QString &path, const QString &prefix) {
    if (prefix.isEmpty() || path == prefix) return true;
    // The "/" keeps "a/bc" from counting as under "a/b"; the size test keeps `at` in range.
    return path.size() > prefix.size() && path.startsWith(prefix) && path.at(prefix.size()) == QLatin1Char('/');
}

QString ResourcePath::newId() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id(20, Qt::Uninitialized);
    auto *gen = QRandomGenerator::system();
    // `bounded(62)` gives 0 to 61, never the array's closing null.
    for (int i = 0; i < 20; ++i) id[i] = QLatin1Char(alphabet[gen->bounded(62)]);
    return id;
}

} // namespace qh::platform::cloud::detail
