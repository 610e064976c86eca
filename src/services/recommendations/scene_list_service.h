#pragma once
#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>
#include <qcorotask.h>
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/time/timestamp.h"

namespace qh::platform::cloud {
class CloudAuth;
class CloudDb;
} // namespace qh::platform::cloud

namespace qh {

// A document field of another kind than the record expects; the reading of that document fails.
class SceneListFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One segment of a scene list's generation.
struct VideoSegment {
    std::int64_t segmentIndex = 0;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::int64_t durationMs = 0;
    QString status = QStringLiteral("pending");
    std::optional<QString> generatedVideoUrl;
    std::optional<QString> errorMessage;
    std::optional<platform::Timestamp> processedAt;

    // Throws SceneListFormatError, also for a "processed_at" text that is no date.
    static VideoSegment fromMap(const platform::cloud::CloudMap &map);
};

// One scene list as the history shows it.
struct SceneListMetadata {
    std::vector<VideoSegment> videoSegments;
    QString sceneListId;
    QString title = QStringLiteral("Untitled Scene List");
    std::optional<QString> avatarId;
    std::optional<QString> videoDescription;
    platform::Timestamp createdAt;
    platform::Timestamp updatedAt;
    std::int64_t totalScenes = 0;
    QString status = QStringLiteral("active");
    std::optional<QString> thumbnailUrl;
    std::optional<QString> aspectRatio;
    QString automationStatus = QStringLiteral("none");
    std::optional<platform::Timestamp> queuedAt;
    std::optional<platform::Timestamp> processingStartedAt;
    std::optional<platform::Timestamp> completedAt;
    std::optional<QString> automationAvatarId;
    std::optional<QString> automationAvatarName;
    std::optional<QString> generatedVideoUrl;
    std::optional<QString> errorMessage;
    std::int64_t estimatedVideos = 0;
    std::int64_t currentSegmentIndex = 0;
    std::optional<std::int64_t> queuePosition;

    bool archived() const { return status == QLatin1String("archived"); }

    // Throws SceneListFormatError.
    static SceneListMetadata fromFirestore(const platform::cloud::DocumentSnapshot &doc);
};

// The person's scene lists under users/{uid}/scene_lists, a page at a time, newest first.
class SceneListService {
public:
    static constexpr int QueryLimit = 20;
    static constexpr int PageSize = 10;

    struct Page {
        bool hasMore = false;
        std::vector<SceneListMetadata> items;
        // The last document this page read, kept or skipped: where the next page starts.
        std::optional<platform::cloud::DocumentSnapshot> lastDoc;
    };

    // Null arguments: the app's database and authentication.
    explicit SceneListService(platform::cloud::CloudDb *db = nullptr, platform::cloud::CloudAuth *auth = nullptr);

    // Signed out: an empty page. Lists of another avatar, archived lists and unreadable
    // documents are skipped; a failing query is passed on.
    QCoro::Task<Page> getSceneListsPaginated(std::optional<QString> avatarId,
                                             std::optional<platform::cloud::DocumentSnapshot> cursor);
    // Marks the list archived (the history no longer shows it); throws when signed out or refused.
    QCoro::Task<> deleteSceneList(QString sceneListId);

private:
    std::optional<QString> uid() const;
    platform::cloud::CloudDb *_db;
    platform::cloud::CloudAuth *_auth;
};

} // namespace qh
