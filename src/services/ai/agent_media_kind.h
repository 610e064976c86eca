#pragma once
#include <QString>
#include <optional>

namespace qh {

// "music", "video", "image", "unknown" or the raw kind itself, from the raw kind and the URL's
// ending (music before video before image).
QString normalizeAgentMediaKind(const std::optional<QString> &rawKind, const QString &url);

} // namespace qh
