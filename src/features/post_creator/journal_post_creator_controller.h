#pragma once
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <qcorotask.h>
#include "features/post_creator/post_draft.h"
#include "features/publishing/publish_platform_dialog.h"
#include "platform/async/async_mutex.h"
#include "platform/json.h"
#include "platform/models/keyed_list_model.h"
#include "services/posts/post_list_service.h"

namespace qh {



// One row of the creator's thread: a post under a key that stays with it while posts before
// it come and go.
struct PostDraftRow {
    QString id;
    std::shared_ptr<PostDraft> post;
    QString key() const { return id; }
    static QList<QByteArray> roleNames() { return {"post", "postKey"}; }
    QVariant value(int position) const;
};

// The post creator's state (the screen JournalPostCreatorScreen.qml draws it): the thread of
// posts, the current avatar and its connections, and the screen's actions. Posts are shared:
// a rewrite or a publish that outlives its post or the screen writes into its own post only
// and shows nothing once the screen is closed.
class JournalPostCreatorController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *posts READ postsModel CONSTANT)
    Q_PROPERTY(int postCount READ postCount NOTIFY postsChanged)
    Q_PROPERTY(bool isPublishing READ isPublishing NOTIFY publishingChanged)
    Q_PROPERTY(QString avatarImageUrl READ avatarImageUrl NOTIFY avatarChanged)
    // Whether this computer's server has a picture model: "Generate AI Image" is offered only then.
    Q_PROPERTY(bool canMakePictures READ canMakePictures NOTIFY picturesChanged)
public:
    explicit JournalPostCreatorController(QObject *parent = nullptr);
    ~JournalPostCreatorController() override;

    static constexpr const char *kSeparator = "\n\n---\n\n";
    // The route the creator is opened under.
    static constexpr const char *RoutePattern = "/post-creator";

    QObject *postsModel() { return &_posts; }
    int postCount() const { return _posts.count(); }
    bool isPublishing() const { return _isPublishing; }
    QString avatarImageUrl() const;
    const std::optional<Json> &currentAvatar() const { return _currentAvatar; }
    std::vector<std::shared_ptr<PostDraft>> posts() const;
    std::shared_ptr<PostDraft> postAt(int index) const;
    Q_INVOKABLE QObject *postObject(int index) const { return postAt(index).get(); }
    // Where the post stands in the thread now; -1 once it was removed.
    int postIndexOf(const std::shared_ptr<PostDraft> &post) const;

    // Loads the avatar, then puts the first empty post in the thread.
    Q_INVOKABLE void start();
    bool canMakePictures() const { return _canMakePictures; }
    QCoro::Task<> _askPictures();
    Q_INVOKABLE void addNewPost();
    Q_INVOKABLE void removePost(int index);
    Q_INVOKABLE void copyAll();
    // "New Post List", and "Clear" once confirmed: one blank post, no list attached. Nothing
    // stored changes. During a save or a load it happens once that is done.
    Q_INVOKABLE void createNewPostList();
    Q_INVOKABLE void clearAll() { createNewPostList(); }
    Q_INVOKABLE void regeneratePostText(int index);
    // "Save draft": the thread becomes the attached list. A detached thread first gets a new
    // list of its own from the product server, titled by its first line.
    Q_INVOKABLE void saveAllPosts();
    // Publishing saves into an attached list only: the published post is kept in the calendar
    // already, and a list nobody asked for would appear in the history.
    QCoro::Task<> _saveAllPosts(bool makeListWhenDetached = true);
    QCoro::Task<bool> _attachNewPostList();
    static constexpr int NewListTitleLimit = 60;
    // The first line with words in the thread, cut to the limit; else "Untitled Post".
    static QString newListTitle(const std::vector<std::shared_ptr<PostDraft>> &thread);
    const std::optional<QString> &currentPostListTitle() const { return _currentPostListTitle; }
    // Empties the thread, attaches the list and fills the thread from it post by post.
    QCoro::Task<> _loadPostList(PostListMetadata list);
    const std::optional<QString> &currentPostListId() const { return _currentPostListId; }
    PostListService &postListService() { return _postListService; }
    // "Post History": a fresh sheet state over the person's lists for the current avatar; a
    // chosen list is loaded into the thread.
    Q_INVOKABLE QObject *openHistory();
    Q_INVOKABLE void publish();
    // The screen is going: later results change their posts but show nothing.
    Q_INVOKABLE void close();
    bool isShown() const { return _shown; }

    QCoro::Task<> _initialize();
    QCoro::Task<> _loadCurrentAvatar();
    QCoro::Task<> _regeneratePostText(int index);
    QCoro::Task<> _showPublishSheet();
    QCoro::Task<> _publishToPlatforms(QString description, std::optional<QString> facebookPageId, QStringList platforms,
                                      std::optional<QString> subreddit, QString title);
    QCoro::Task<> _publishToQuarnFeed(QString text, QStringList imageUrls, QStringList videoUrls);
    // The avatar's connected platforms, their details and its posting profile; never throws.
    QCoro::Task<> _loadAvatarSocialConnections();
    QCoro::Task<> _publishToExternalPlatforms(QString text, std::optional<QString> facebookPageId, QStringList imageUrls,
                                              QStringList platforms, std::optional<QString> subreddit, QString title,
                                              QStringList videoUrls);

    // ---- media of the posts ----
    // Frames, downloads and picked copies live in the creator's own folder (owner only),
    // emptied on the first use of a run.
    static QString tempFolder();
    // Web addresses as they are, local files uploaded (made smaller first) under
    // post_images/; missing files and failed uploads are left out. Signed out: nothing. Throws
    // StorageFullException only.
    QCoro::Task<QStringList> _uploadImagesToStorage(QStringList values);
    // The download address of the video uploaded under post_videos/, or none. Throws
    // StorageFullException only.
    QCoro::Task<std::optional<QString>> _uploadVideoToStorage(QString path);
    // A frame of the video (≤1024 wide, t=0, q70) uploaded as a picture; none on any failure.
    QCoro::Task<std::optional<QString>> _generateAndUploadVideoThumbnail(QString video);
    std::optional<QString> _findDraftVideoThumbnailUrl(const QString &video) const;
    // The cover of a loop: the thread's thumbnail for the video, else the thread's first
    // usable picture, else a frame of the video; none when nothing serves.
    QCoro::Task<std::optional<QString>> _prepareLoopThumbnailFile(QStringList imageUrls, QString videoFile,
                                                                  std::optional<QString> preferred);
    // A local file of a picture address (fetched when on the web); none when there is none.
    // Network and file errors are thrown.
    QCoro::Task<std::optional<QString>> _materializeThumbnailFile(QString value);

    // "Add Video": a web address or a picked file.
    Q_INVOKABLE void addVideoUrlToPost(int index, const QString &url);
    Q_INVOKABLE void pickVideoFromGallery(int index);
    QCoro::Task<> _addVideoUrlToPost(int index, QString url);
    QCoro::Task<> _pickVideoFromGallery(int index);
    // Add-media choices and removals.
    Q_INVOKABLE void pickImageFromGallery(int index);
    Q_INVOKABLE void addAvatarImageToPost(int index);
    Q_INVOKABLE void removeImage(int postIndex, int imageIndex);
    Q_INVOKABLE void removeVideo(int postIndex, int videoIndex);
    // The image detail sheet: the picture's tag ("none", "context", "final") and its words for
    // the AI; positions out of range change nothing.
    Q_INVOKABLE void setImageTag(int postIndex, int imageIndex, const QString &tag);
    Q_INVOKABLE void setImageDescription(int postIndex, int imageIndex, const QString &description);
    QCoro::Task<> _pickImageFromGallery(int index);
    QCoro::Task<> _addAvatarImageToPost(int index);
    QCoro::Task<> _removeImage(int postIndex, int imageIndex);
    // Uploads a local picture and stores it in the list as "gallery", only while the post still
    // holds it; a failure leaves it local. The list's post is found again by the post's place.
    QCoro::Task<> _storeGalleryPicture(std::shared_ptr<PostDraft> post, QString imageId, QString path, QString listId);
    QCoro::Task<> _storeLocalPictures(QString listId);
    static const QStringList &videoNameFilters();
    // "Generate AI Image": the server's workflow makes a picture for the post; its process
    // document is followed for at most two minutes.
    Q_INVOKABLE void generateAiImage(int index);
    QCoro::Task<> _generateAiImage(int index);
    static constexpr std::chrono::seconds AiImageLimit{120};

    static QString normalizeExternalPlatformId(const QString &id);
    struct ExternalPost {
        QString userId;
        qint64 nowMillis = 0;
        QString avatarId;
        QString avatarName;
        QString title;
        QString text;
        QStringList imageUrls;
        QStringList videoUrls;
        QStringList platforms;
        QString uploadPostProfile;
        std::optional<QString> subreddit;
        std::optional<QString> facebookPageId;
    };
    // The automation webhook's request body (platform ids normalised, once each).
    static Json externalPostBody(const ExternalPost &post);
    // Throws with the text for the person unless the webhook's answer is a success; the
    // warnings it carried are put in `warnings`.
    static void readExternalAnswer(int status, const QByteArray &body, QStringList &warnings);
    const QStringList &socialAccountsConnected() const { return _socialAccountsConnected; }

    // Texts of the thread, as the person typed them, joined by the separator.
    static QString copyAllText(const std::vector<std::shared_ptr<PostDraft>> &posts);
    // Each text trimmed, empty ones left out, joined by the separator.
    static QString combinedText(const std::vector<std::shared_ptr<PostDraft>> &posts);
    // The first picture of the first post with pictures, else a video's thumbnail.
    static QString previewUrl(const std::vector<std::shared_ptr<PostDraft>> &posts);
    // The publish title when the list has none: the first line of the first post with text,
    // cut to TitleMax, so each post goes out under its own words; "Journal Post" for no text.
    static constexpr int TitleMax = 100;
    static QString defaultTitle(const std::vector<std::shared_ptr<PostDraft>> &posts);
    // "video", "text", "image" or "carousel" (the dialog's kinds).
    static QString detectContentType(const std::vector<std::shared_ptr<PostDraft>> &posts);
    // The feed post's kind for the pictures of a thread, after its videos or without any.
    static QString feedContentType(const QString &text, int images, bool afterVideos);
    // The other posts' texts for a rewrite of post `index`; none for a thread of one.
    static std::optional<QStringList> otherPostTexts(const std::vector<std::shared_ptr<PostDraft>> &posts, int index);
    static bool isRemote(const QString &value);

    // Seams over the real services, the screen's messages and its leaving.
    using AvatarLoader = std::function<QCoro::Task<std::optional<Json>>()>;
    // Publishes one loop from a video file; its id.
    using LoopPublisher = std::function<QCoro::Task<QString>(QString description, QString videoFile)>;
    using Snackbar = std::function<void(const QString &title, const QString &message, bool success)>;
    // Toasts ("info", "warning", "error") go here instead of on screen when set.
    using Toast = std::function<void(const QString &kind, const QString &text)>;
    void setLoadAvatarForTesting(AvatarLoader load) { _loadAvatar = std::move(load); }
    void setPublishLoopForTesting(LoopPublisher publish) { _publishLoop = std::move(publish); }
    void setSnackbarForTesting(Snackbar snackbar) { _snackbar = std::move(snackbar); }
    void setToastForTesting(Toast toast) { _toast = std::move(toast); }
    void setLeaveForTesting(std::function<void()> leave) { _leave = std::move(leave); }

signals:
    void postsChanged();
    void publishingChanged();
    void avatarChanged();
    void picturesChanged();

private:
    bool _canMakePictures = false;
    AvatarLoader _loadAvatar;
    LoopPublisher _publishLoop;
    Snackbar _snackbar;
    Toast _toast;
    std::function<void()> _leave;
    void appendPost(std::shared_ptr<PostDraft> post);
    void setPublishing(bool on);
    void infoToast(const QString &text) const;
    void errorToast(const QString &text) const;
    void warningToast(const QString &text) const;

    platform::KeyedListModel<PostDraftRow> _posts;
    PostListService _postListService;
    QPointer<QObject> _history;
    std::optional<Json> _currentAvatar;
    std::optional<QString> _currentPostListId;
    std::optional<QString> _currentPostListTitle;
    QStringList _socialAccountsConnected;
    Json _socialAccountDetails = Json::object();
    std::optional<QString> _uploadPostProfile;
    bool _isPublishing = false;
    bool _choosingDestinations = false;
    bool _creatingPostList = false;
    // Saves, loads and clears take turns: a save reads a post's stored media before adding to
    // it, and writes the thread a load is still filling.
    platform::AsyncMutex _saveTurn;
    QCoro::Task<> _clearAfterTurn();
    void _clearThread();
    bool _started = false;
    bool _shown = true;
    // While a publish runs the controller is its own: the page going away does not take it, so
    // the steps run to their end; it goes back to the page, or away, when the publish ends.
    QPointer<QObject> _pageParent;
    bool _heldForPublish = false;
    void holdForPublish();
    void releaseAfterPublish();
    int _nextKey = 0;
};

} // namespace qh
