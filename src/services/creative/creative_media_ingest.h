#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// Files the media that a creative MCP app says it produced ("_quarnhold_media" declarations)
// into the person's local media library, one entry per declared file. The declared files are
// copied, never moved or changed.
class CreativeMediaIngest {
public:
    CreativeMediaIngest() = delete;

    static constexpr int MaxDeclarations = 20;
    static constexpr qint64 MaxBytes = 536870912;  // 512 MiB

    struct Ingested {
        // The tool result with declarations taken out of its content items' JSON texts.
        Json result;
        // One entry per declaration with a path; none when nothing was declared or nobody is
        // signed in.
        std::optional<Json> entries;
    };

    // uid: the signed-in person's; read from the cloud project when not given.
    static QCoro::Task<Ingested> ingestFromResult(Json result, QString source, std::optional<QString> uid = std::nullopt);

    // The declarations of a result; rewrites the content items it took them from.
    static Json _declarationsIn(Json &result);
    // Whether a declared library kind may replace the kind the extension gives.
    static bool _compatible(const QString &declared, const QString &byExtension);
    // "image", "video", "sfx" or "music" by a lower-case extension; empty when not filed.
    static QString kindOfExtension(const QString &extension);

    struct Declaration {
        QString path;
        QString title;
        QString kind;
        QString prompt;
        std::optional<int> width;
        std::optional<int> height;
    };
    // The entry of one declaration; none for an empty path.
    static QCoro::Task<std::optional<Json>> _ingestOne(QString source, Declaration declaration, QString uid);
};

} // namespace qh
