#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <qcorotask.h>
#include <stdexcept>
#include <vector>

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/document_snapshot.h"

namespace qh {

// A post-list write asked for while nobody is signed in.
class PostListNotSignedIn : public std::runtime_error {
public:
    PostListNotSignedIn() : std::runtime_error("User not authenticated") {}
};

// A stored value of the wrong type; the record is not read.
class PostListReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PostImage {
    QString id;
    QString url;
    QString sourceType;
    qint64 orderIndex = 0;
    QDateTime createdAt;
    platform::cloud::CloudMap toMap() const;
    static PostImage fromFirestore(const QString &id, const platform::cloud::CloudMap &data);
};

struct PostVideo {
    QString id;
    QString url;
    std::optional<QString> thumbnailUrl;
    qint64 orderIndex = 0;
    QDateTime createdAt;
    platform::cloud::CloudMap toMap() const;
    static PostVideo fromFirestore(const QString &id, const platform::cloud::CloudMap &data);
};

struct PostMetadata {
    qint64 postNumber = 0;
    QString postText;
    std::optional<QString> imageDescription;
    QString status;
    QDateTime createdAt;
    QDateTime updatedAt;
    static PostMetadata fromFirestore(const platform::cloud::CloudMap &data);
};

struct PostListMetadata {
    QString postListId;
    QString title;
    std::optional<QString> avatarId;
    QDateTime createdAt;
    QDateTime updatedAt;
    qint64 totalPosts = 0;
    QString status;
    std::optional<QString> sourceEntryId;
    std::optional<QString> sourceEntryText;
    std::optional<QString> sourceAnalysisText;
    std::optional<QString> thumbnailUrl;
    static PostListMetadata fromFirestore(const QString &id, const platform::cloud::CloudMap &data);
};

struct PostListPage {
    bool hasMore = false;
    QList<PostListMetadata> items;
    std::optional<platform::cloud::DocumentSnapshot> lastDoc;
};

// One post of a save, in thread order.
struct PostSaveEntry {
    QString text;
    std::optional<QString> imageDescription;
};

// The only reader and writer of users/{uid}/post_lists and what they hold. Reads while signed
// out answer empty; writes fail with "User not authenticated". Adds to one post are taken one
// after another, so each new image or video is ordered after every stored one.
class PostListService {
public:
    static constexpr int PageSize = 10;

    QCoro::Task<std::vector<PostMetadata>> loadPosts(QString postListId);
    QCoro::Task<std::vector<PostImage>> loadPostImages(QString postListId, qint64 postNumber);
    QCoro::Task<std::vector<PostVideo>> loadPostVideos(QString postListId, qint64 postNumber);
    QCoro::Task<QString> addPostImage(QString postListId, qint64 postNumber, QString url, QString sourceType);
    QCoro::Task<QString> addPostVideo(QString postListId, qint64 postNumber, QString url,
                                      std::optional<QString> thumbnailUrl);
    QCoro::Task<> removePostImage(QString postListId, qint64 postNumber, QString imageId);
    QCoro::Task<> removePostVideo(QString postListId, qint64 postNumber, QString videoId);
    // The thread becomes the list: posts 1..n are written (created_at only for new ones) and
    // stored posts above n go with their media, all in one batch that fails as a whole when the
    // list document is gone.
    QCoro::Task<> saveAllPosts(QString postListId, std::vector<PostSaveEntry> posts, std::optional<QString> title);
    QCoro::Task<PostListPage> getPostListsPaginated(std::optional<QString> avatarId,
                                                    std::optional<platform::cloud::DocumentSnapshot> cursor);
    QCoro::Task<> deletePostList(QString postListId);
    // A new empty list, made by the product server (POST /api/v1/post-lists) for the signed-in
    // person; the list as stored. Fails with "User not authenticated" when signed out and with
    // the server's detail when it refuses.
    QCoro::Task<PostListMetadata> createPostList(QString title, std::optional<QString> avatarId);
};

} // namespace qh
