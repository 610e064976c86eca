#pragma once
#include <QString>

namespace qh {

// One attachment as the thread-title rules see it.
struct TitleFile {
    // The declared kind in any case: "image", "carousel", "video", "audio", "music",
    // "document" or anything else.
    QString kind;
    QString url;
    // Null when the attachment has no display title.
    QString title;
};

} // namespace qh
