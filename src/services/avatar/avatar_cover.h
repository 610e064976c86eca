#pragma once
#include <QByteArray>
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace qh::platform::cloud { class CloudMap; }

namespace qh {

// A picked cover as it is uploaded.
struct CoverUpload {
    QByteArray bytes;
    QString contentType;  // "image/jpeg", "image/png" or "image/webp"
    QString extension;    // "jpg", "png" or "webp"
    bool operator==(const CoverUpload &) const = default;
};

// An avatar's banner as its two documents store it, and what a save writes for it.
class AvatarCover {
public:
    AvatarCover() = delete;

    static constexpr int MaxWidth = 1920;
    static constexpr int JpegQuality = 92;
    // Pictures above this many megabytes of decoded pixels are refused rather than decoded.
    static constexpr int DecodeLimitMb = 512;

    // The saved banner: the first data's "coverImageUrl" when it is a non-blank text (trimmed);
    // an empty text there means the cover was removed (none, whatever the second holds); when it
    // is not a text, a non-blank "cover_image_url" (trimmed); otherwise the same on the second.
    static std::optional<QString> savedCoverUrl(const platform::cloud::CloudMap *first, const platform::cloud::CloudMap *second);

    // The fields a save adds for the cover: a new URL with the framing reset; or the removal
    // (empty URL, the older field deleted, framing reset); or nothing.
    static platform::cloud::CloudMap coverSaveFields(bool removed, const std::optional<QString> &uploadedUrl);

    // A web picture at most 1920 wide goes as picked; anything else is decoded, turned upright,
    // narrowed to 1920 and re-encoded as JPEG. None for bytes that are no readable picture.
    // Pure: safe on any thread.
    static std::optional<CoverUpload> prepareCoverUpload(const QByteArray &bytes);
    // The same on a short-lived worker thread.
    static QCoro::Task<std::optional<CoverUpload>> prepareCoverUploadOffThread(QByteArray bytes);
};

} // namespace qh
