#pragma once
#include <QString>
#include <QStringList>
#include "platform/json.h"

namespace qh::localservice {

// The library's vocabulary: which file is which kind, which kinds an import group takes, and
// what kind of preview a kind gets. Pure functions over constant tables.
class MediaKinds {
public:
    MediaKinds() = delete;

    // The kind of a file by its extension ("audio", "visual-image", …), or empty when the
    // library does not take that type.
    static QString kindOfExtension(const QString &extension);
    // The import groups ("library.types" answer items), in the order the dialog shows them.
    static Json importTypes();
    // The kinds of one import group; empty for an unknown group.
    static QStringList kindsOfGroup(const QString &group);
    // "image", "video", "audio" or empty.
    static QString previewOf(const QString &kind, const QString &extension);
    // The player can open the file itself (no proxy needed).
    static bool directPlayable(const QString &extension);
    // The folder inside the library that files of a kind are filed under.
    static QString folderOf(const QString &kind);
    // "landscape", "portrait", "square" or empty when a size is unknown.
    static QString orientationOf(int width, int height);
    // "short" (under 10 s), "medium" (under a minute), "long", or empty when unknown.
    static QString durationBandOf(double seconds);
};

} // namespace qh::localservice
