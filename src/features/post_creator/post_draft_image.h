#pragma once
#include <QColor>
#include <QString>
#include <QVariantMap>

namespace qh {

// The person's tag of one picture of a post. `context` pictures are the post's reference
// pictures for AI images; `final_` only marks the thumbnail.
enum class ImageTag { none, context, final_ };

// Label, icon and colour of each tag (ImageTagExtension).
struct ImageTagExtension {
    static QString label(ImageTag tag);
    static QString icon(ImageTag tag);
    static QColor color(ImageTag tag);
    // The stored and QML form: "none", "context", "final".
    static QString name(ImageTag tag);
    static ImageTag fromName(const QString &name);
};

// One picture of a post. While `isLocal`, `imageUrl` is a path on this computer whose upload
// has not finished.
struct PostDraftImage {
    QString id;
    QString imageUrl;
    bool isLocal = false;
    ImageTag tag = ImageTag::none;
    QString description;

    PostDraftImage() = default;
    PostDraftImage(QString id, QString imageUrl, bool isLocal)
        : id(std::move(id)), imageUrl(std::move(imageUrl)), isLocal(isLocal) {}

    QVariantMap toVariant() const;
};

} // namespace qh
