#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"

namespace qh {

// The address rules every picture, poster and cover of the chat goes through.
class MediaUrls {
public:
    // The trimmed reference when it is an http(s) URL with a host; none otherwise (local paths
    // included: they live on the computer that made them).
    static std::optional<QString> resolveMediaUrl(const std::optional<QString> &reference);
    static bool isLocalMachineMedia(const QString &reference);
    // Device pixels to decode a picture drawn `logicalWidth` wide; ratio ≤ 0 means unknown (2).
    static int decodeWidthFor(double devicePixelRatio, double logicalWidth);
    static bool isValidNetworkUrl(const QString &reference);
    static bool isDisplayableImageUrl(const QString &reference);
    // The texts under key in a context map; other entries become empty texts so parallel lists
    // stay aligned.
    static QStringList ctxStrings(const std::optional<Json> &context, const QString &key);

    // A path from thread data, relative to the product folder, as an existing file inside it
    // (links resolved); none when it leaves the folder or is missing.
    static std::optional<QString> productFile(const QString &relative);
    static std::optional<QString> fileInside(const QString &root, const QString &relative);
};

} // namespace qh
