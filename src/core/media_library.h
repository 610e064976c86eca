#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <qcorotask.h>
#include "core/media_item.h"

namespace qh {

// The named arguments of MediaLibrary::saveRender.
struct SaveRenderOptions {
    QString kind = QStringLiteral("render");
    QString extension = QStringLiteral("mp4");
    std::optional<int> width;
    std::optional<int> height;
    std::optional<std::int64_t> durationMs;
    std::optional<QString> prompt;
};

// Files finished renders and downloaded media into the agent's project of the product folder
// and records them in that project's manifest.json.
class MediaLibrary {
public:
    MediaLibrary() = delete;

    // Moves sourcePath to {stamp}-{title slug}.{extension} in the agent project's folder of the
    // kind ("-2", "-3", … before the extension when that name is taken) and records it in the
    // manifest. Filings into one project run one after another. None on any failure.
    static QCoro::Task<std::optional<MediaItem>> saveRender(QDateTime createdAt, QString sourcePath, QString producer,
                                                            QString title, QString uid, SaveRenderOptions options = {});
};

} // namespace qh
