#pragma once
#include <QString>

namespace qh::platform::cloud::detail {

// Checks of document and collection paths: segments alternate collection/document, none
// empty, none "." or "..", none holding half of a surrogate pair, ids not of the reserved
// form "__…__".
class ResourcePath {
public:
    // An empty text when valid, else why not.
    static QString checkCollectionPath(const QString &path);
    static QString checkDocumentPath(const QString &path);
    static QString checkId(const QString &id);
    static bool isDocumentPath(const QString &path) { return checkDocumentPath(path).isEmpty(); }
    // True when path is prefix itself or lies below it; an empty prefix holds everything.
    static bool isUnder(const QString &path, const QString &prefix);
    // 20 characters of [A-Za-z0-9] from a secure random source.
    static QString newId();
};

} // namespace qh::platform::cloud::detail
