/*
 * Decides which media references may be loaded from the web and finds the local files that thread
 * data names by relative path. The web rule sits in resolveMediaUrl, and the validity and picture
 * checks build on it, so a change there reaches both. No state is kept, and a refused reference
 * comes back as none, false or an empty list.
 */
#include "features/agent_chat/turn/media/media_urls.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <cmath>
#include "core/quarnhold_paths.h"

namespace qh {

std::optional<QString> MediaUrls::resolveMediaUrl(const std::optional<QString> &reference) {
    if (!reference) return std::nullopt;
    const QString t = reference->trimmed();
    // A leading slash also catches "//host/a.png", so an address without a scheme is refused here.
    if (t.isEmpty() || isLocalMachineMedia(t)) return std::nullopt;
    const QUrl u(t, QUrl::TolerantMode);
    if (!u.isValid()) return std::nullopt;
    const QString scheme = u.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    if (u.host().isEmpty()) return std::nullopt;
    return t;
}

bool MediaUrls::isLocalMachineMedia(const QString &reference) {
    return reference.trimmed().startsWith(QLatin1Char('/'));
}

int MediaUrls::decodeWidthFor(double devicePixelRatio, double logicalWidth) {
    // A ratio that is not a number also fails this test and becomes 2.
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 2.0;
    const double px = std::round(ratio * logicalWidth);
    // The result stays within 64 to 2048: ratio 2 at width 300 gives 600, 1.5 at 30 gives 45 and
    // so 64. An infinite product gives 64, not 2048.
    return int(std::clamp(std::isfinite(px) ? px : 64.0, 64.0, 2048.0));
}

bool MediaUrls::isValidNetworkUrl(const QString &reference) {
    return resolveMediaUrl(reference).has_value();
}

bool MediaUrls::isDisplayableImageUrl(const QString &reference) {
    const std::optional<QString> resolved = resolveMediaUrl(reference);
    if (!resolved) return false;
    const QUrl u(*resolved, QUrl::TolerantMode);
    // Looking at the path alone keeps the query out: "/a.mp4?x=1" is refused, "/a?f=b.mp4" passes.
    const QString path = (u.isValid() ? u.path() : *resolved).toLower();
    for (const char *ext : {".mp4", ".mov", ".webm", ".m4v", ".mkv", ".avi"})
        if (path.endsWith(QLatin1String(ext))) return false;
    return true;
}

QStringList MediaUrls::ctxStrings(const std::optional<Json> &context, const QString &key) {
    if (!context || !context->is_object()) return {};
    const auto it = context->find(key.toStdString());
    if (it == context->end() || !it->is_array()) return {};
    QStringList out;
    for (const Json &v : *it) out << (v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString());
    return out;
}

std::optional<QString> MediaUrls::fileInside(const QString &root, const QString &relative) {
    if (relative.trimmed().isEmpty() || root.isEmpty()) return std::nullopt;
    const QString base = QFileInfo(root).canonicalFilePath();
    if (base.isEmpty()) return std::nullopt;
    const QString real = QFileInfo(root + QLatin1Char('/') + relative).canonicalFilePath();  // empty when missing
    // Both paths are canonical here, so ".." and links are already resolved. The added slash keeps
    // "/data/app2/x" from counting as inside "/data/app".
    if (real.isEmpty() || !real.startsWith(base + QLatin1Char('/'))) return std::nullopt;
    if (!QFileInfo(real).isFile()) return std::nullopt;
    return real;
}

std::optional<QString> MediaUrls::productFile(const QString &relative) {
    try {
        return fileInside(QuarnholdPaths::root(), relative);
    } catch (const QuarnholdPathsError &) {
        return std::nullopt;
    }
}

} // namespace qh
