/*
 * Maps file extensions to kinds and derives from a kind, or from measured values, the words the
 * rest of the library uses: preview type, folder, orientation and duration band. Two constant
 * tables carry the data, one from extension to kind and one from import group to kinds. The kind
 * strings tie them together and are also compared literally in the functions below, so a new or
 * renamed kind has to be changed in all these places.
 */
#include "local-service/media_kinds.h"

#include <QHash>

namespace qh::localservice {

namespace {

// Built once on first use and only read afterwards, so threads can share it. Keys are lower case
// without a dot. An extension listed twice would keep the kind put last.
const QHash<QString, QString> &kindTable() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        const auto put = [&t](const QString &kind, std::initializer_list<const char *> exts) {
            for (const char *e : exts) t.insert(QString::fromLatin1(e), kind);
        };
        put(QStringLiteral("audio"), {"wav", "mp3", "flac", "ogg", "oga", "opus", "m4a", "aac", "aif", "aiff", "wma"});
        put(QStringLiteral("visual-image"), {"jpg", "jpeg", "png", "gif", "webp", "bmp", "tif", "tiff", "heic", "heif", "avif"});
        put(QStringLiteral("visual-vector"), {"svg"});
        put(QStringLiteral("visual-raw"), {"cr2", "cr3", "nef", "arw", "dng", "raf", "orf", "rw2"});
        put(QStringLiteral("visual-video"), {"mp4", "m4v", "mov", "mkv", "webm", "avi", "mpg", "mpeg", "mts", "m2ts", "wmv", "3gp"});
        put(QStringLiteral("visual-hdri"), {"hdr", "exr"});
        put(QStringLiteral("template"), {"mogrt", "aep", "prproj", "drp", "psd", "kra", "xcf"});
        put(QStringLiteral("font"), {"ttf", "otf", "woff", "woff2"});
        put(QStringLiteral("look-lut"), {"cube", "3dl"});
        put(QStringLiteral("3d"), {"obj", "fbx", "glb", "gltf", "blend", "stl", "usdz", "ply"});
        return t;
    }();
    return table;
}

struct Group {
    const char *group;
    const char *label;
    QStringList kinds;
};

// The order here is the order importTypes returns. No extension maps to visual-vfx, so
// kindOfExtension never yields that kind, though the group accepts it.
const std::vector<Group> &groups() {
    static const std::vector<Group> g{
        {"audio", "Sound and music", {QStringLiteral("audio")}},
        {"images", "Photos and images",
         {QStringLiteral("visual-image"), QStringLiteral("visual-vector"), QStringLiteral("visual-raw")}},
        {"video", "Video clips", {QStringLiteral("visual-video")}},
        {"vfx", "VFX and HDRI", {QStringLiteral("visual-vfx"), QStringLiteral("visual-hdri")}},
        {"templates", "Templates, fonts and looks",
         {QStringLiteral("template"), QStringLiteral("font"), QStringLiteral("look-lut")}},
        {"3d", "3D models", {QStringLiteral("3d")}},
    };
    return g;
}

} // namespace

// "JPG" gives "visual-image", while ".jpg" with its dot gives an empty string, as does an unlisted
// extension.
QString MediaKinds::kindOfExtension(const QString &extension) { return kindTable().value(extension.toLower()); }

Json MediaKinds::importTypes() {
    Json types = Json::array();
    for (const Group &g : groups()) {
        Json kinds = Json::array();
        for (const QString &k : g.kinds) kinds.push_back(toStd(k));
        // No model for search by description ships with the service: every group is found
        // by name, tags, kind and date.
        types.push_back(Json{{"group", g.group}, {"label", g.label}, {"status", "ready"}, {"searchable", "name"},
                             {"kinds", kinds}});
    }
    return types;
}

QStringList MediaKinds::kindsOfGroup(const QString &group) {
    for (const Group &g : groups())
        if (group == QLatin1String(g.group)) return g.kinds;
    return {};
}

// The kind alone decides. Templates, fonts, looks, 3D models and unknown kinds get no preview and
// return empty.
QString MediaKinds::previewOf(const QString &kind, const QString &extension) {
    if (kind.startsWith(QLatin1String("audio"))) return QStringLiteral("audio");
    if (kind == QLatin1String("visual-video") || kind == QLatin1String("visual-vfx")) return QStringLiteral("video");
    if (kind == QLatin1String("visual-image") || kind == QLatin1String("visual-vector")) return QStringLiteral("image");
    if (kind == QLatin1String("visual-hdri") || kind == QLatin1String("visual-raw")) {
        // Shown through the thumbnail the service renders.
        Q_UNUSED(extension);
        return QStringLiteral("image");
    }
    return {};
}

// Judges by extension only; the codecs inside the file are not looked at. Formats such as avi or
// wmv are catalogued as video but answer false here.
bool MediaKinds::directPlayable(const QString &extension) {
    static const QStringList direct{QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mov"),
                                    QStringLiteral("webm"), QStringLiteral("mkv")};
    return direct.contains(extension.toLower());
}

QString MediaKinds::folderOf(const QString &kind) {
    if (kind == QLatin1String("audio")) return QStringLiteral("sound");
    // Must come before the general "visual-" test, which would also match video and file it under
    // images.
    if (kind.startsWith(QLatin1String("visual-video"))) return QStringLiteral("footage");
    if (kind.startsWith(QLatin1String("visual-"))) return QStringLiteral("images");
    if (kind == QLatin1String("3d")) return QStringLiteral("3d");
    // Catches what is left: templates, fonts, looks, and also an empty or unknown kind.
    return QStringLiteral("templates");
}

QString MediaKinds::orientationOf(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    if (width == height) return QStringLiteral("square");
    return width > height ? QStringLiteral("landscape") : QStringLiteral("portrait");
}

QString MediaKinds::durationBandOf(double seconds) {
    // Written as a negation so that NaN also counts as unknown. The upper bounds are exclusive:
    // 9.9 is short, 10 is medium and 60 is long.
    if (!(seconds > 0)) return {};
    if (seconds < 10) return QStringLiteral("short");
    if (seconds < 60) return QStringLiteral("medium");
    return QStringLiteral("long");
}

} // namespace qh::localservice
