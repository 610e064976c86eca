#include "services/ai/agent_media_kind.h"
#include <QStringList>

namespace qh {

namespace {
bool endsWithAny(const QString &u, std::initializer_list<const char *> endings) {
    for (const char *e : endings)
        if (u.endsWith(QLatin1String(e))) return true;
    return false;
}
bool isAny(const QString &k, std::initializer_list<const char *> words) {
    for (const char *w : words)
        if (k == QLatin1String(w)) return true;
    return false;
}
} // namespace

QString normalizeAgentMediaKind(const std::optional<QString> &rawKind, const QString &url) {
    const QString k = rawKind.value_or(QString()).trimmed().toLower();
    const QString u = url.trimmed().toLower();
    // A carousel's address is often its first slide: the kind it names wins.
    if (k == QLatin1String("carousel")) return k;
    if (isAny(k, {"music", "audio", "song", "track"}) || k.contains(QLatin1String("music")) ||
        k.contains(QLatin1String("audio")) || endsWithAny(u, {".mp3", ".wav", ".m4a", ".aac", ".ogg", ".flac"}))
        return QStringLiteral("music");
    if (isAny(k, {"video", "mp4", "clip", "reel"}) || k.contains(QLatin1String("video")) ||
        endsWithAny(u, {".mp4", ".mov", ".webm", ".m4v"}))
        return QStringLiteral("video");
    if (isAny(k, {"image", "photo", "picture"}) || k.contains(QLatin1String("image")) ||
        k.contains(QLatin1String("photo")) || endsWithAny(u, {".png", ".jpg", ".jpeg", ".webp", ".gif"}))
        return QStringLiteral("image");
    return k.isEmpty() ? QStringLiteral("unknown") : k;
}

} // namespace qh
