/*
 * Lets the person choose an image or a video through a bottom sheet whose option starts the file
 * picker. Each public sheet call wraps its file request in a callback and awaits openSheet(),
 * which gives that callback to a PickerSheetController. The controller runs it on a tap and closes
 * the sheet with the path, and that path travels back as the result. A null result becomes
 * nullopt.
 */
#include "widgets/dialogs/image_popup.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include "platform/registry/navigator.h"
#include "widgets/dialogs/picker_sheet_controller.h"
#include "platform/os/pickers.h"

namespace qh {

namespace {

const QUrl kSheet(QStringLiteral("qrc:/Quarnhold/widgets/dialogs/PickerSheet.qml"));
// Lower case and without dots, as _looksLikeVideo compares them. mediaFilter() builds its globs
// from the same list, so an extension added here is both offered and recognised as video.
const QStringList kVideoExtensions{"mp4", "mov", "m4v", "avi", "mkv", "webm", "3gp", "hevc"};
const QString kImageFilter = QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.heic *.bmp)");

QString mediaFilter() {
    // These image globs repeat those of kImageFilter; a format meant for both sheets has to be
    // added in both places.
    QStringList globs{"*.png", "*.jpg", "*.jpeg", "*.gif", "*.webp", "*.heic", "*.bmp"};
    for (const QString &ext : kVideoExtensions) globs << QStringLiteral("*.") + ext;
    return QStringLiteral("Images and videos (%1)").arg(globs.join(QLatin1Char(' ')));
}

// Opens a picker sheet whose option runs `pick`; the sheet's result is the path or null.
QCoro::Task<std::optional<QString>> openSheet(QString label, PickerSheetController::Pick pick) {
    // The controller outlives the sheet's view by a turn of the event loop at most.
    QPointer controller(new PickerSheetController(std::move(label), std::move(pick)));
    platform::Modal options;
    options.kind = platform::Modal::Kind::Sheet;
    options.style.insert(QStringLiteral("fullWidth"), true);
    QVariantMap properties;
    properties.insert(QStringLiteral("controller"), QVariant::fromValue<QObject *>(controller.data()));
    const QVariant result = co_await platform::Navigator::instance().showBottomSheet(kSheet, properties, options);
    if (controller) controller->deleteLater();
    if (result.isNull() || !result.isValid()) co_return std::nullopt;
    co_return result.toString();
}

} // namespace

bool ImagePopup::_looksLikeVideo(const QString &path) {
    // The search covers the whole path, yet a dot in a folder name does no harm: "/a.mp4/clip"
    // leaves "mp4/clip", which is not in the list. "Clip.MOV" becomes "mov" and matches.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    return kVideoExtensions.contains(path.mid(dot + 1).toLower());
}

// With nullopt the request carries no limits, and QmlPickers::pickFile then returns the path
// without calling applyImageLimits.
std::optional<platform::ImagePickLimits> ImagePopup::limitsFor(ImagePickPurpose purpose) {
    if (purpose == ImagePickPurpose::picture) return platform::ImagePickLimits{60, 1080, 1920};
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> ImagePopup::_uploadPicture(ImageSource, ImagePickPurpose purpose) {
    // No camera on the desktop: both sources are the computer's files.
    platform::FilePickRequest request;
    request.title = QStringLiteral("Choose image");
    request.nameFilters = QStringList(kImageFilter);
    request.imageLimits = limitsFor(purpose);
    co_return co_await platform::Pickers::current().pickFile(std::move(request));
}

QCoro::Task<std::optional<MediaResult>> ImagePopup::showMediaBottomSheet() {
    // The callback is a plain function that returns pickFile's task. The request is moved into a
    // by-value parameter, so the task does not depend on this local after the callback returns.
    const std::optional<QString> path = co_await openSheet(QStringLiteral("Choose file"), [] {
        platform::FilePickRequest request;
        request.title = QStringLiteral("Choose file");
        request.nameFilters = QStringList(mediaFilter());
        return platform::Pickers::current().pickFile(std::move(request));
    });
    if (!path) co_return std::nullopt;
    co_return MediaResult{*path, _looksLikeVideo(*path)};
}

QCoro::Task<std::optional<QString>> ImagePopup::showImageBottomSheet(ImagePickPurpose purpose) {
    // The purpose is captured by value because the callback runs later, when the option is tapped.
    PickerSheetController::Pick pick = [purpose] { return _uploadPicture(ImageSource::gallery, purpose); };
    co_return co_await openSheet(QStringLiteral("Choose image"), std::move(pick));
}

} // namespace qh
