#include "base/utils/image_utils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>

#include "platform/time/clock.h"

namespace qh {

namespace {

const QString kGcsHost = QStringLiteral("storage.googleapis.com");

// Opens a new file in the temporary folder under the given name, or a numbered variant when
// that name is taken: never follows a planted link and never overwrites another compression.
bool createExclusive(QFile &file, const QString &stem) {
    const QString dir = QDir::tempPath();
    for (int n = 0; n < 100; ++n) {
        const QString name = n == 0 ? stem + QStringLiteral(".jpg") : stem + QLatin1Char('_') + QString::number(n) + QStringLiteral(".jpg");
        file.setFileName(QDir(dir).filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return true;
        if (!file.exists()) return false;  // the folder itself refuses
    }
    return false;
}

} // namespace

QImage ImageUtils::fitWithinMaxSide(const QImage &image) {
    if (image.width() <= MaxSide && image.height() <= MaxSide) return image;
    if (image.height() < image.width())
        return image.scaled(MaxSide, qMax(1, qRound(double(image.height()) * MaxSide / image.width())), Qt::IgnoreAspectRatio,
                            Qt::SmoothTransformation);
    return image.scaled(qMax(1, qRound(double(image.width()) * MaxSide / image.height())), MaxSide, Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

QByteArray ImageUtils::encodeJpeg(const QImage &image, int quality) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(quality);
    if (!writer.write(image)) return {};
    return out;
}

std::optional<QByteArray> ImageUtils::compressToLimitSync(const QByteArray &bytes) {
    QImage image = QImage::fromData(bytes);
    if (image.isNull()) return std::nullopt;
    image = fitWithinMaxSide(image);

    QByteArray result;
    for (int quality : {85, 75, 65, 55, 45, 35, 25}) {
        result = encodeJpeg(image, quality);
        if (result.size() <= SizeLimit) return result;
    }
    while (image.width() > MinShrinkSide && image.height() > MinShrinkSide) {
        image = image.scaled(int(image.width() * 0.8), int(image.height() * 0.8), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        result = encodeJpeg(image, 70);
        if (result.size() <= SizeLimit) break;
    }
    return result;
}

std::optional<QByteArray> ImageUtils::compressOnceSync(const QByteArray &bytes) {
    const QImage image = QImage::fromData(bytes);
    if (image.isNull()) return std::nullopt;
    return encodeJpeg(fitWithinMaxSide(image), 75);
}

QCoro::Task<QString> ImageUtils::compressImage(QString filePath) {
    try {
        QFile in(filePath);
        if (!in.open(QIODevice::ReadOnly)) co_return filePath;
        const QByteArray bytes = in.readAll();
        in.close();
        if (bytes.size() <= SizeLimit) co_return filePath;

        // Named first: g++ 12 destroys a lambda temporary inside a co_await expression twice.
        QFuture<std::optional<QByteArray>> work = QtConcurrent::run([bytes] { return compressToLimitSync(bytes); });
        const std::optional<QByteArray> compressed = co_await work;
        if (!compressed || compressed->isEmpty()) co_return filePath;

        QFile out;
        const QString stem = QStringLiteral("compressed_") + QString::number(platform::now().millis());
        if (!createExclusive(out, stem)) co_return filePath;
        if (out.write(*compressed) != compressed->size() || !out.flush()) {
            out.close();
            out.remove();
            co_return filePath;
        }
        out.close();
        co_return out.fileName();
    } catch (...) {
        co_return filePath;
    }
}

QCoro::Task<QByteArray> ImageUtils::compressImageBytes(QByteArray bytes) {
    if (bytes.size() <= SizeLimit) co_return bytes;
    try {
        QFuture<std::optional<QByteArray>> work = QtConcurrent::run([bytes] { return compressOnceSync(bytes); });
        const std::optional<QByteArray> compressed = co_await work;
        if (!compressed || compressed->isEmpty()) co_return bytes;
        co_return *compressed;
    } catch (...) {
        co_return bytes;
    }
}

QString ImageUtils::sanitizeGcsUrl(const QString &url) {
    if (url.isEmpty()) return {};
    if (!url.contains(kGcsHost) || !url.contains(QStringLiteral("GoogleAccessId="))) return url;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty()) return url;
    return parsed.scheme() + QStringLiteral("://") + parsed.host(QUrl::FullyEncoded) + parsed.path(QUrl::FullyEncoded);
}

} // namespace qh
