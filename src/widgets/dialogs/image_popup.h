#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/os/pickers.h"

namespace qh {

struct MediaResult {
    QString path;
    bool isVideo = false;
    bool operator==(const MediaResult &) const = default;
};

// `picture` picks within limits; `cover` (the avatar detail's cover) picks the image unchanged.
enum class ImagePickPurpose { picture, cover };
enum class ImageSource { gallery, camera };

// The picker sheets: a bottom sheet with one option that opens the file picker.
class ImagePopup {
public:
    // The chosen image or video, or nothing.
    static QCoro::Task<std::optional<MediaResult>> showMediaBottomSheet();
    // The chosen image's path, or nothing.
    static QCoro::Task<std::optional<QString>> showImageBottomSheet(ImagePickPurpose purpose = ImagePickPurpose::picture);

    // Picks one image with the purpose's limits (it uploads nothing).
    static QCoro::Task<std::optional<QString>> _uploadPicture(ImageSource source, ImagePickPurpose purpose);
    static bool _looksLikeVideo(const QString &path);
    static std::optional<platform::ImagePickLimits> limitsFor(ImagePickPurpose purpose);
};

} // namespace qh
