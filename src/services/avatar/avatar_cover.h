#pragma once
#include <QString>
#include <optional>

namespace qh::platform::cloud { class CloudMap; }

namespace qh {

// An avatar's banner as its two documents store it.
// Still to come: the framing, preparing a banner picture and the save fields.
class AvatarCover {
public:
    AvatarCover() = delete;

    // The saved banner: the first data's "coverImageUrl" when it is a non-blank text (trimmed);
    // an empty text there means the cover was removed (none, whatever the second holds); when it
    // is not a text, a non-blank "cover_image_url" (trimmed); otherwise the same on the second.
    static std::optional<QString> savedCoverUrl(const platform::cloud::CloudMap *first, const platform::cloud::CloudMap *second);
};

} // namespace qh
