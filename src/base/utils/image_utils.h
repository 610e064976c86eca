#pragma once
#include <QByteArray>
#include <QString>
#include <optional>
#include <qcorotask.h>

class QImage;

namespace qh {

// Keeps uploaded pictures small (JPEG under 300 KiB, longest side 1024) and cuts signed
// cloud-storage links back to their plain form. The compression runs on a worker thread.
class ImageUtils {
public:
    static constexpr qint64 SizeLimit = 307200;  // 300 × 1024; exactly this much is under the limit
    static constexpr int MaxSide = 1024;
    static constexpr int MinShrinkSide = 200;

    ImageUtils() = delete;

    // The same path when the file is under the limit or cannot be compressed; else a new JPEG
    // "compressed_<ms since epoch>.jpg" in the temporary folder.
    static QCoro::Task<QString> compressImage(QString filePath);
    // The same bytes when under the limit or not a picture; else one pass at quality 75.
    static QCoro::Task<QByteArray> compressImageBytes(QByteArray bytes);

    // The quality ladder 85…25, then 80 % shrinks at quality 70 until under the limit or a side
    // reaches 200 px. nullopt when the bytes are no picture.
    static std::optional<QByteArray> compressToLimitSync(const QByteArray &bytes);
    // One encoding at quality 75 after the resize, whatever its size; nullopt for no picture.
    static std::optional<QByteArray> compressOnceSync(const QByteArray &bytes);

    // A signed Google Cloud Storage link without its query, fragment and port; anything else
    // unchanged; empty for an empty link.
    static QString sanitizeGcsUrl(const QString &url);

    // The picture scaled so that neither side exceeds 1024, keeping its aspect ratio.
    static QImage fitWithinMaxSide(const QImage &image);

private:
    static QByteArray encodeJpeg(const QImage &image, int quality);
};

} // namespace qh
