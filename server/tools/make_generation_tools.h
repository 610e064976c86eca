#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh::server {

class RouteTable;
struct ServerContext;
struct ModelSettings;

// The agent's tools that write through the person's model endpoints: content ideas put on the
// Activity board's Suggested column, and looking at pictures through a vision model.
class MakeGenerationTools {
public:
    MakeGenerationTools() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    // The vision model: QUARNHOLD_VISION_MODEL (or "vision_model" in model.json), at
    // QUARNHOLD_VISION_BASE_URL (or "vision_base_url") else the text model's base URL, with the
    // text model's key. Its problem names the variable when none is set.
    static QCoro::Task<ModelSettings> visionSettings(QString dataDirectory);

    // A picture (or, when `videos`, a video) by its address: an inlined picture
    // (data:image/…;base64), the person's own stored file, or a public web address fetched here
    // (never one on this computer or its network); at most MostPictureBytes for a picture and
    // MostVideoBytes for a video, known by its first bytes (PNG, JPEG, GIF, WebP; MP4, QuickTime,
    // WebM).
    struct Picture {
        QByteArray bytes;
        QByteArray type;  // image/png, video/mp4, …
        QString problem;  // why there is none, in words for the model
    };
    static QCoro::Task<Picture> fetchPicture(ServerContext *context, QString uid, QString address, bool videos = false);
    static QByteArray pictureType(const QByteArray &bytes);
    static QByteArray videoType(const QByteArray &bytes);
    // Frames of a video (JPEG) at a few moments of its first half-minute, for the vision model.
    static QCoro::Task<QList<QByteArray>> framesOf(QByteArray video);

    // The ideas of a model answer: titled ones, trimmed, without repeated titles, at most `count`.
    static Json ideasIn(const QString &modelText, int count);

    static constexpr const char *VisionModelVariable = "QUARNHOLD_VISION_MODEL";
    static constexpr const char *VisionBaseUrlVariable = "QUARNHOLD_VISION_BASE_URL";
    static constexpr int MostIdeas = 5;
    static constexpr int MostMedia = 3;
    static constexpr qsizetype MostPictureBytes = 8 * 1024 * 1024;
    static constexpr qsizetype MostVideoBytes = 64 * 1024 * 1024;
    static constexpr int MostQuestionLength = 500;
};

} // namespace qh::server
