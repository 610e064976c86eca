/*
 * Chooses which file picker answers and prepares picked images. current() prefers the picker set
 * by setCurrent() and otherwise uses the application's, which starts as one that picks nothing.
 * applyImageLimits() works apart from them, writing a JPEG copy or returning the original path if
 * any step fails.
 */
#include "platform/os/pickers.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include "platform/os/owner_only.h"

namespace qh::platform {

namespace {
// Not owned: it must outlive its use here, or be reset with setCurrent(nullptr) first.
Pickers *g_current = nullptr;

class NoPickers final : public Pickers {
public:
    QCoro::Task<std::optional<QString>> pickFile(FilePickRequest) override { co_return std::nullopt; }
};

std::unique_ptr<Pickers> &applicationPickers() {
    static std::unique_ptr<Pickers> pickers = std::make_unique<NoPickers>();
    return pickers;
}
} // namespace

QCoro::Task<std::optional<QString>> Pickers::saveFile(FileSaveRequest) { co_return std::nullopt; }

QCoro::Task<std::optional<QString>> Pickers::pickFolder(FolderPickRequest) { co_return std::nullopt; }

Pickers &Pickers::current() { return g_current ? *g_current : *applicationPickers(); }

void Pickers::setApplication(std::unique_ptr<Pickers> pickers) {
    // A null picker is ignored, so current() always has an object to refer to.
    if (pickers) applicationPickers() = std::move(pickers);
}

void Pickers::setCurrent(Pickers *pickers) { g_current = pickers; }

QString Pickers::applyImageLimits(const QString &path, const ImagePickLimits &limits) {
    QImageReader reader(path);
    // Applies the orientation stored in the file, so the limits are measured on the upright
    // picture; the new JPEG then needs no such mark.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) return path;
    if ((limits.maxWidth > 0 && image.width() > limits.maxWidth)
        || (limits.maxHeight > 0 && image.height() > limits.maxHeight)) {
        // A limit of 0 leaves that side at its own size: 4000x3000 with maxWidth 1000 and no
        // maxHeight is fitted in 1000x3000 and becomes 1000x750.
        image = image.scaled(limits.maxWidth > 0 ? limits.maxWidth : image.width(),
                             limits.maxHeight > 0 ? limits.maxHeight : image.height(), Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    }
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/picked");
    if (!os::OwnerOnly::makeFolder(dir)) return path;
    const QString out = dir + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".jpg");
    QSaveFile file(out);
    // A copy of the person's picture is theirs as much as the original.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(os::OwnerOnly::kFile)) return path;
    // An image within the box is re-encoded too. QSaveFile puts the copy under its final name only
    // at commit(), so a failed write leaves no partial file there.
    if (!image.convertToFormat(QImage::Format_RGB32).save(&file, "JPEG", limits.quality) || !file.commit()) return path;
    return out;
}

} // namespace qh::platform
