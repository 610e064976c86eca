#pragma once
#include <QString>
#include <QVariantMap>
#include <optional>

namespace qh {

// One video of a post: a download address after upload, or a web link the person entered.
struct PostDraftVideo {
    QString id;
    QString url;
    bool isLocal = false;
    std::optional<QString> thumbnailUrl;

    QVariantMap toVariant() const;
};

} // namespace qh
