#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcorotask.h>

namespace qh {

// One asset of this computer's media library, as the library tools read it.
struct LibraryAsset {
    QString id;
    QString kind;
    // The library's name, else its slug, else its id.
    QString name;
    qint64 bytes = 0;
    QStringList tags;
    std::optional<double> durationSec;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<QString> capturedAt;
    std::optional<QString> orientation;
    std::optional<double> vectorScore;
    double keywordScore = 0;
};

struct LibrarySearchQuery {
    QString kind;
    int limit = 24;
    int offset = 0;
    QString query;
    QString sort;
    QStringList tags;
    std::optional<QString> orientation;
    std::optional<QString> durationBand;
};

struct LibrarySearchResult {
    QList<LibraryAsset> items;
    qint64 total = 0;
    bool vectorActive = false;
    bool fused = false;
    std::optional<QString> note;
};

// What the library knows of one asset's files: its path and the thumbnail's address (a loopback
// URL carrying the service's token, a file:// URL or a plain path).
struct LibraryPreview {
    QString id;
    QString kind;
    QString name;
    QString path;
    std::optional<QString> thumbnail;
};

// The computer's media library that the local service keeps, as the device's library tools use
// it. The local media library client implements it; its search failures are thrown.
class LibraryAccess {
public:
    virtual ~LibraryAccess() = default;
    virtual QCoro::Task<LibrarySearchResult> search(LibrarySearchQuery query) = 0;
    // None when the service is not reachable or has no such asset.
    virtual QCoro::Task<std::optional<LibraryPreview>> preview(QString id) = 0;
};

} // namespace qh
