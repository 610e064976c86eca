/*
 * Finds the banner an avatar's documents hold, builds the fields a save writes for it, and turns
 * picked bytes into an upload. Reading and saving share one convention: an empty "coverImageUrl"
 * marks a removed cover, and savedCoverUrl stops at that mark so that an older field or the other
 * document cannot bring the picture back.
 */
#include "services/avatar/avatar_cover.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

std::optional<QString> AvatarCover::savedCoverUrl(const platform::cloud::CloudMap *first, const platform::cloud::CloudMap *second) {
    for (const platform::cloud::CloudMap *data : {first, second}) {
        if (!data) continue;
        const CloudValue *cover = data->find(QStringLiteral("coverImageUrl"));
        if (cover && cover->type() == CloudValue::Type::String) {
            const QString url = cover->toString().trimmed();
            if (url.isEmpty()) return std::nullopt;
            return url;
        }
        const CloudValue *older = data->find(QStringLiteral("cover_image_url"));
        if (older && older->type() == CloudValue::Type::String && !older->toString().trimmed().isEmpty())
            return older->toString().trimmed();
    }
    return std::nullopt;
}

// An uploaded URL wins over removed, so a cover taken away and then replaced before the save is
// stored as the new one.
CloudMap AvatarCover::coverSaveFields(bool removed, const std::optional<QString> &uploadedUrl) {
    if (uploadedUrl && !uploadedUrl->isEmpty())
        return CloudMap{{QStringLiteral("coverImageUrl"), *uploadedUrl}, {QStringLiteral("coverPosition"), CloudValue()}};
    if (removed)
        return CloudMap{{QStringLiteral("coverImageUrl"), QString()},
                        {QStringLiteral("cover_image_url"), CloudValue::deleteField()},
                        {QStringLiteral("coverPosition"), CloudValue()}};
    return {};
}

std::optional<CoverUpload> AvatarCover::prepareCoverUpload(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(DecodeLimitMb);
    // Detected from the bytes themselves, as no file name is known here; empty when no image
    // reader recognises them.
    const QByteArray format = reader.format().toLower();
    if (format.isEmpty()) return std::nullopt;
    struct Web { const char *format, *type, *extension; };
    static const Web web[] = {{"jpeg", "image/jpeg", "jpg"}, {"png", "image/png", "png"}, {"webp", "image/webp", "webp"}};
    // Read without decoding the pixels. An unknown size gives -1, which fails the lower bound
    // below and sends the picture on to be decoded.
    const int width = reader.size().width();
    for (const Web &w : web)
        if (format == w.format && width >= 1 && width <= MaxWidth)
            return CoverUpload{bytes, QString::fromLatin1(w.type), QString::fromLatin1(w.extension)};

    // Must be set before read(), which applies the turn. The width test below then sees the
    // upright picture: 4000 x 1500 stored on its side becomes 1500 wide and is not narrowed.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // The height follows in proportion: 3840 x 1080 becomes 1920 x 540.
    if (image.width() > MaxWidth) image = image.scaledToWidth(MaxWidth, Qt::SmoothTransformation);
    // JPEG keeps no transparency: what was clear shows black, as a plain RGB conversion gives.
    image = image.convertToFormat(QImage::Format_RGB32);
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "JPEG", JpegQuality)) return std::nullopt;
    return CoverUpload{jpeg, QStringLiteral("image/jpeg"), QStringLiteral("jpg")};
}

QCoro::Task<std::optional<CoverUpload>> AvatarCover::prepareCoverUploadOffThread(QByteArray bytes) {
    // The worker owns the bytes through the capture, so nothing is shared with the calling thread.
    auto future = QtConcurrent::run([bytes = std::move(bytes)] { return prepareCoverUpload(bytes); });
    co_return co_await future;
}

} // namespace qh
