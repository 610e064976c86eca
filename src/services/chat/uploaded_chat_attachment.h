#pragma once
#include <QString>
#include <QtGlobal>

namespace qh {

// One stored attachment: its download address, name as picked, kind ("image", "video",
// "audio"), full storage path and size.
struct UploadedChatAttachment {
    QString url;
    QString name;
    QString type;
    QString storagePath;
    qint64 sizeBytes = 0;

    bool operator==(const UploadedChatAttachment &) const = default;
};

} // namespace qh
