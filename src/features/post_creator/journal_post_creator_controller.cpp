/*
 * Runs the thread of post drafts behind the creator screen, from start-up through saving, loading
 * and clearing to rewriting a single post. The invokable methods start coroutines and return at
 * once; the outcome arrives through signals, changed drafts and toasts. Saves, loads and clears
 * share _saveTurn and so run one after another, while a rewrite takes no turn and works on its own
 * draft. The attached list id decides where a save goes: with an id it writes to that list,
 * without one it first makes a list. Coroutines keep a QPointer to the controller and test it
 * after waits, because the screen can go while they are suspended.
 */
#include "features/post_creator/journal_post_creator_controller.h"
#include "features/post_creator/post_list_history.h"

#include <QClipboard>
#include <QColor>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include "base/api/home_controller_port.h"
#include "base/http/api_client.h"
#include "platform/cloud/db/cloud_json.h"
#include "base/cloud/app_cloud.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "core/signed_in_user.h"
#include "features/publishing/publish_platform_defaults.h"
#include "features/publishing/publish_platform_dialog.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "platform/text/text_forms.h"
#include "platform/text/thread_parts.h"
#include "services/posts/posting_review_policy_service.h"
#include "services/posts/quarn_feed_publish_service.h"
#include "services/posts/social_post_service.h"
#include "services/theme/app_theme_service.h"
#include "services/publishing/video_publishing_service.h"
#include "services/publishing/videos_refresh_notifier.h"
#include "kit/controls/custom_toast.h"

namespace qh {

// Positions follow roleNames(): 0 is "post", any other gives the key.
QVariant PostDraftRow::value(int position) const {
    if (position == 0) return QVariant::fromValue<QObject *>(post.get());
    return id;
}

JournalPostCreatorController::JournalPostCreatorController(QObject *parent) : QObject(parent) {
    // The model's count signal is passed on as postsChanged, which is what refreshes postCount in
    // QML.
    connect(&_posts, &platform::KeyedListModelBase::countChanged, this, &JournalPostCreatorController::postsChanged);
}

JournalPostCreatorController::~JournalPostCreatorController() = default;

QString JournalPostCreatorController::avatarImageUrl() const {
    return _currentAvatar ? json::string(*_currentAvatar, "imageUrl").trimmed() : QString();
}

std::vector<std::shared_ptr<PostDraft>> JournalPostCreatorController::posts() const {
    std::vector<std::shared_ptr<PostDraft>> out;
    for (const PostDraftRow &r : _posts.rows()) out.push_back(r.post);
    return out;
}

std::shared_ptr<PostDraft> JournalPostCreatorController::postAt(int index) const {
    // An index from QML can be out of date, so one outside the thread gives null and callers test
    // for it.
    if (index < 0 || index >= _posts.count()) return nullptr;
    return _posts.at(index).post;
}

int JournalPostCreatorController::postIndexOf(const std::shared_ptr<PostDraft> &post) const {
    for (int i = 0; i < _posts.count(); ++i)
        if (_posts.at(i).post == post) return i;
    return -1;
}

void JournalPostCreatorController::appendPost(std::shared_ptr<PostDraft> post) {
    // The thread owns its posts; QML only borrows them.
    QQmlEngine::setObjectOwnership(post.get(), QQmlEngine::CppOwnership);
    // The counter only goes up, so a key is not used again: with post_0 to post_2 in the thread
    // and post_1 removed, the next post is post_3.
    _posts.append(PostDraftRow{QStringLiteral("post_%1").arg(_nextKey++), std::move(post)});
}

void JournalPostCreatorController::infoToast(const QString &text) const {
    // Work that outlives the screen still ends here, so this one test keeps its messages silent
    // after close().
    if (!_shown) return;
    if (_toast) _toast(QStringLiteral("info"), text);
    else showInfoToast(text);
}

void JournalPostCreatorController::errorToast(const QString &text) const {
    if (!_shown) return;
    if (_toast) _toast(QStringLiteral("error"), text);
    else showErrorToast(text);
}

// ---- start-up ----

void JournalPostCreatorController::start() {
    // A second call would append another blank post, so only the first one counts.
    if (_started) return;
    _started = true;
    // The two tasks run independently: a slow status answer does not hold back the avatar or the
    // first post.
    platform::fireAndForget(_initialize(), QStringLiteral("[PostCreator] start"));
    platform::fireAndForget(_askPictures(), QStringLiteral("[PostCreator] pictures"));
}

QCoro::Task<> JournalPostCreatorController::_askPictures() {
    QPointer self(this);
    // The server says which engines answer; no answer offers nothing it could not make.
    const ApiClient::Response answer = co_await ApiClient::get(QStringLiteral("/api/speech/status"));
    if (!self) co_return;
    // With exceptions switched off, a malformed body parses to a discarded value, which is not an
    // object and so counts as "no pictures".
    const Json body = answer.status == 200 ? Json::parse(answer.body.toStdString(), nullptr, false) : Json();
    const bool can = body.is_object() && json::text(body, "pictures") != QLatin1String("none") && !json::text(body, "pictures").isEmpty();
    if (can == _canMakePictures) co_return;
    _canMakePictures = can;
    emit picturesChanged();
}

QCoro::Task<> JournalPostCreatorController::_initialize() {
    QPointer self(this);
    co_await _loadCurrentAvatar();
    if (!self) co_return;
    // Reached even when the avatar could not be loaded, because _loadCurrentAvatar() catches the
    // error and shows a toast; the thread still gets its first post.
    appendPost(std::make_shared<PostDraft>());
}

QCoro::Task<> JournalPostCreatorController::_loadCurrentAvatar() {
    QPointer self(this);
    try {
        std::optional<Json> avatar;
        if (_loadAvatar) {
            auto loading = _loadAvatar();
            avatar = co_await std::move(loading);
        } else if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) {
            auto loading = home->getCurrentAvatar(false);
            avatar = co_await std::move(loading);
        }
        if (!self) co_return;
        // An empty answer is stored too, leaving the controller without an avatar; later steps
        // test for that.
        _currentAvatar = avatar;
        if (!avatar) qDebug().noquote() << "Warning: No avatar loaded - user may need to create one first";
        // Awaited before avatarChanged, so whoever reacts to the signal finds the connections
        // loaded along with the avatar.
        co_await _loadAvatarSocialConnections();
        if (!self) co_return;
        emit avatarChanged();
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error loading avatar: " << e.what();
        if (self) errorToast(QStringLiteral("Could not load avatar. Please try again or create an avatar first."));
    }
}

// ---- the thread ----

void JournalPostCreatorController::addNewPost() { appendPost(std::make_shared<PostDraft>()); }

void JournalPostCreatorController::removePost(int index) {
    // The last post cannot be removed, so removal never leaves the thread empty.
    if (index < 0 || index >= _posts.count() || _posts.count() <= 1) return;
    _posts.removeAt(index);
}

QString JournalPostCreatorController::copyAllText(const std::vector<std::shared_ptr<PostDraft>> &posts) {
    QStringList texts;
    // Blank posts are kept, so each post holds its place: "a", "" and "b" give two separators with
    // nothing between them.
    for (const auto &p : posts) texts << p->text();
    return texts.join(QLatin1String(kSeparator));
}

void JournalPostCreatorController::copyAll() {
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(copyAllText(posts()));
    infoToast(QStringLiteral("Copied to clipboard!"));
}

// Only the flag changes. Running work goes on and still writes into its drafts.
void JournalPostCreatorController::close() { _shown = false; }

void JournalPostCreatorController::createNewPostList() {
    // While a save or a load runs the clear waits its turn: the save stores the thread it
    // began with, and a load cannot refill the thread after it was emptied.
    if (std::optional<platform::AsyncMutex::Guard> turn = _saveTurn.tryLock()) {
        // The guard lives until the end of this block, and the clear runs without a wait, so
        // nothing can take the turn in between.
        _clearThread();
        return;
    }
    platform::fireAndForget(_clearAfterTurn(), QStringLiteral("[PostCreator] clear"));
}

QCoro::Task<> JournalPostCreatorController::_clearAfterTurn() {
    QPointer self(this);
    // Held until the coroutine ends; a save or load asked for later waits behind this clear.
    auto turn = co_await _saveTurn.lock();
    if (!self) co_return;
    _clearThread();
}

void JournalPostCreatorController::_clearThread() {
    _posts.clear();
    // Without an id the thread is detached, so the next save makes a new list and leaves the old
    // one as it was stored.
    _currentPostListId.reset();
    _currentPostListTitle.reset();
    appendPost(std::make_shared<PostDraft>());
}

// ---- saving and loading ----

namespace {

std::vector<PostSaveEntry> saveEntries(const std::vector<std::shared_ptr<PostDraft>> &thread) {
    std::vector<PostSaveEntry> entries;
    // Only the text and the image description travel here; pictures and videos are stored one by
    // one later in the save.
    for (const auto &p : thread) entries.push_back(PostSaveEntry{p->text(), p->imageDescription});
    return entries;
}

} // namespace

void JournalPostCreatorController::saveAllPosts() {
    platform::fireAndForget(_saveAllPosts(), QStringLiteral("[PostCreator] save"));
}

QString JournalPostCreatorController::newListTitle(const std::vector<std::shared_ptr<PostDraft>> &thread) {
    for (const auto &p : thread)
        for (const QString &raw : p->text().split(u'\n')) {
            // simplified() trims the line and folds inner runs of whitespace, so a line of blanks
            // counts as empty and the search moves on to the next line or post.
            const QString line = raw.simplified();
            if (line.isEmpty()) continue;
            // The ellipsis comes on top of the limit: a 75-character line is cut to 60, loses any
            // trailing space and then gets "…", at most 61 in all.
            return line.size() > NewListTitleLimit ? line.left(NewListTitleLimit).trimmed() + QStringLiteral("…") : line;
        }
    return QStringLiteral("Untitled Post");
}

QCoro::Task<bool> JournalPostCreatorController::_attachNewPostList() {
    // A save while the list is being made would make a second one; the first save writes
    // whatever the thread holds once the list is there.
    if (_creatingPostList) co_return false;
    // Set before the first wait, so a second call arriving while the server works is turned away.
    _creatingPostList = true;
    QPointer self(this);
    std::optional<QString> avatarId;
    if (_currentAvatar) {
        // An avatar without an id counts as none, and the list is then made without an avatar.
        const QString id = json::scalarText(*_currentAvatar, "id");
        if (!id.isEmpty()) avatarId = id;
    }
    try {
        auto making = _postListService.createPostList(newListTitle(posts()), avatarId);
        const PostListMetadata made = co_await std::move(making);
        if (!self) co_return false;
        // Cleared here and in the catch block; left set, it would turn away the later attempts to
        // make a list.
        _creatingPostList = false;
        // "New Post List" or a load meanwhile chose for the thread.
        if (_currentPostListId) co_return false;
        _currentPostListId = made.postListId;
        _currentPostListTitle = made.title;
        co_return true;
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error saving posts: " << e.what();
        if (!self) co_return false;
        _creatingPostList = false;
        errorToast(QStringLiteral("Failed to save"));
        co_return false;
    }
}

QCoro::Task<> JournalPostCreatorController::_saveAllPosts(bool makeListWhenDetached) {
    QPointer self(this);
    // Two saves at once would both find a new address unstored and store it twice.
    auto turn = co_await _saveTurn.lock();
    if (!self) co_return;
    if (!_currentPostListId) {
        // A caller that passes false gets no save at all for a detached thread, and no toast
        // either.
        if (!makeListWhenDetached) co_return;
        // A thread that is not yet a list becomes a new one on its first save.
        auto attaching = _attachNewPostList();
        const bool attached = co_await std::move(attaching);
        if (!self || !attached) co_return;
        // Pictures picked before there was a list stayed on this computer; they go with it now,
        // as a pick into an open list does.
        auto uploading = _storeLocalPictures(*_currentPostListId);
        co_await std::move(uploading);
        if (!self) co_return;
    }
    // The id and title are copied so that every write of this save goes to the same list, whatever
    // the members hold after a wait.
    const QString listId = *_currentPostListId;
    const std::optional<QString> title = _currentPostListTitle;
    try {
        // The texts are taken here, once the list is attached. What is typed during the waits
        // below belongs to the next save.
        std::vector<PostSaveEntry> entries = saveEntries(posts());
        auto saving = _postListService.saveAllPosts(listId, std::move(entries), title);
        co_await std::move(saving);
        // A save only adds media: a picture or video taken out of the thread stays stored.
        // Addresses are compared without surrounding spaces.
        for (int n = 1; self && n <= _posts.count(); ++n) {
            // Stored posts are numbered from 1 and rows from 0, so post 1 is row 0. The shared
            // pointer keeps the draft alive if its row is removed during a wait.
            const std::shared_ptr<PostDraft> draft = _posts.at(n - 1).post;
            auto readingImages = _postListService.loadPostImages(listId, n);
            // Read from the store on every save, so after a save that failed halfway the next one
            // skips what was already added.
            const std::vector<PostImage> storedImages = co_await std::move(readingImages);
            QSet<QString> stored;
            for (const PostImage &i : storedImages)
                if (const QString a = i.url.trimmed(); !a.isEmpty()) stored.insert(a);
            // A copy, because pictures may be added to or removed from the draft while the loop
            // waits.
            const std::vector<PostDraftImage> images = draft->images();
            for (const PostDraftImage &i : images) {
                const QString a = i.imageUrl.trimmed();
                // Local files have no web address to store and are passed over. With "a" stored
                // and "a", "b", "b" in the draft, only one "b" is added.
                if (i.isLocal || a.isEmpty() || stored.contains(a)) continue;
                auto adding = _postListService.addPostImage(listId, n, a, QStringLiteral("ai_generated"));
                const QString id = co_await std::move(adding);
                // The draft's picture takes the id the store gave it in place of the one it had
                // until now.
                draft->renameImage(i.id, id);
                // Noted at once, so the same address further on in this draft is not stored again.
                stored.insert(a);
            }

            auto readingVideos = _postListService.loadPostVideos(listId, n);
            const std::vector<PostVideo> storedVideos = co_await std::move(readingVideos);
            QSet<QString> storedVideoUrls;
            for (const PostVideo &v : storedVideos)
                if (const QString a = v.url.trimmed(); !a.isEmpty()) storedVideoUrls.insert(a);
            // Videos follow the same steps as the pictures, against a set of addresses of their
            // own.
            const std::vector<PostDraftVideo> videos = draft->videos();
            for (const PostDraftVideo &v : videos) {
                const QString a = v.url.trimmed();
                if (v.isLocal || a.isEmpty() || storedVideoUrls.contains(a)) continue;
                auto adding = _postListService.addPostVideo(listId, n, a, v.thumbnailUrl);
                const QString id = co_await std::move(adding);
                draft->renameVideo(v.id, id);
                storedVideoUrls.insert(a);
            }
        }
        if (self) infoToast(QStringLiteral("Posts saved!"));
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error saving posts: " << e.what();
        if (self) errorToast(QStringLiteral("Failed to save"));
    }
}

// The list is taken by value: the coroutine outlives the call, and a reference to the caller's
// object could dangle after the first wait.
QCoro::Task<> JournalPostCreatorController::_loadPostList(PostListMetadata list) {
    QPointer self(this);
    // A load waits for a running save (which would otherwise write the half-loaded thread or
    // find its list swapped), and saves and clears wait for it in turn.
    auto turn = co_await _saveTurn.lock();
    if (!self) co_return;
    // The thread is emptied and attached before anything is read, so the old posts are never
    // shown, or saved, under the new list's id.
    _posts.clear();
    _currentPostListId = list.postListId;
    _currentPostListTitle = list.title;
    try {
        auto reading = _postListService.loadPosts(list.postListId);
        const std::vector<PostMetadata> stored = co_await std::move(reading);
        if (!self || _currentPostListId != list.postListId) co_return;
        // A list with no posts still opens with one blank post, since the screen needs something
        // to write in.
        if (stored.empty()) appendPost(std::make_shared<PostDraft>());
        for (const PostMetadata &post : stored) {
            auto draft = std::make_shared<PostDraft>(post.postText);
            draft->imageDescription = post.imageDescription;
            // The media are asked for by the stored number, not by the position in this loop, so a
            // gap in the numbering does no harm.
            auto readingImages = _postListService.loadPostImages(list.postListId, post.postNumber);
            const std::vector<PostImage> images = co_await std::move(readingImages);
            QSet<QString> seen;
            for (const PostImage &i : images) {
                const QString a = i.url.trimmed();
                // The first of equal addresses wins: "a", " a " and "b" load as "a" and "b".
                if (a.isEmpty() || seen.contains(a)) continue;
                seen.insert(a);
                draft->addImage(PostDraftImage(i.id, a, false));
            }
            auto readingVideos = _postListService.loadPostVideos(list.postListId, post.postNumber);
            const std::vector<PostVideo> videos = co_await std::move(readingVideos);
            // Emptied between the two kinds, so a video is not dropped for sharing an address with
            // a picture.
            seen.clear();
            for (const PostVideo &v : videos) {
                const QString a = v.url.trimmed();
                if (a.isEmpty() || seen.contains(a)) continue;
                seen.insert(a);
                PostDraftVideo video;
                video.id = v.id;
                video.url = a;
                video.thumbnailUrl = v.thumbnailUrl;
                draft->addVideo(video);
            }
            // Another list chosen meanwhile owns the thread now.
            if (!self || _currentPostListId != list.postListId) co_return;
            // A post joins the thread only once its media are in, so a row appears complete. If a
            // later read fails, the posts appended so far stay.
            appendPost(draft);
        }
        if (self) infoToast(QStringLiteral("Loaded: ") + list.title);
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error loading post list: " << e.what();
        if (self) errorToast(QStringLiteral("Failed to load post list"));
    }
}

QObject *JournalPostCreatorController::openHistory() {
    // deleteLater() leaves the old sheet state alive until control is back in the event loop, so
    // QML still handling an event from it is not cut off.
    if (_history) _history->deleteLater();
    std::optional<QString> avatarId, avatarName;
    if (_currentAvatar && _currentAvatar->is_object()) {
        const auto id = _currentAvatar->find("id");
        // A string id is taken as it is, because dump() would put quotes around it; a numeric id
        // such as 42 becomes "42".
        if (id != _currentAvatar->end() && !id->is_null())
            avatarId = id->is_string() ? QString::fromStdString(id->get<std::string>()) : QString::fromStdString(id->dump());
        const auto name = _currentAvatar->find("name");
        if (name != _currentAvatar->end() && name->is_string()) avatarName = QString::fromStdString(name->get<std::string>());
    }
    QPointer self(this);
    // The callback captures a QPointer instead of a bare this, so a choice that arrives after the
    // controller has gone does nothing. The controller is also the parent and deletes the sheet
    // with itself.
    auto *history = new PostListHistory(_postListService, _currentPostListId, avatarId, avatarName,
                                        [self](const PostListMetadata &list) {
                                            if (self)
                                                platform::fireAndForget(self->_loadPostList(list),
                                                                        QStringLiteral("[PostCreator] load"));
                                        },
                                        this);
    QQmlEngine::setObjectOwnership(history, QQmlEngine::CppOwnership);
    _history = history;
    // The first read is started here, before QML receives the object.
    history->loadMore();
    return history;
}

// ---- rewrite ----

std::optional<QStringList> JournalPostCreatorController::otherPostTexts(const std::vector<std::shared_ptr<PostDraft>> &posts,
                                                                        int index) {
    QStringList others;
    // Blank posts are passed along as well, so the answer is none only if there is no other post.
    // For index 1 of three posts it holds the texts of posts 0 and 2.
    for (int k = 0; k < int(posts.size()); ++k)
        if (k != index) others << posts[size_t(k)]->text();
    if (others.isEmpty()) return std::nullopt;
    return others;
}

void JournalPostCreatorController::regeneratePostText(int index) {
    platform::fireAndForget(_regeneratePostText(index), QStringLiteral("[PostCreator] rewrite"));
}

QCoro::Task<> JournalPostCreatorController::_regeneratePostText(int index) {
    // The draft is held by pointer from here on: after the wait the index may belong to another
    // post, or to none.
    const std::shared_ptr<PostDraft> post = postAt(index);
    if (!post) co_return;
    post->setRegenerating(true);
    const std::optional<QStringList> others = otherPostTexts(posts(), index);
    // Kept for the comparison after the wait, which tells whether the person has edited the post
    // meanwhile.
    const QString sent = post->text();
    // Copied because _currentAvatar may be replaced, or go with the controller, while the model
    // writes.
    const std::optional<Json> avatar = _currentAvatar;
    QPointer self(this);
    try {
        SocialPostService service;
        // The position is sent counted from 1, as in the stored lists: index 0 goes out as post 1.
        auto asking = service.regeneratePostText(avatar, sent, others, index + 1);
        const QString answer = co_await std::move(asking);
        // What the person typed while the model wrote is theirs: the answer replaces only the
        // text it was written from.
        if (post->text() == sent) {
            // Written without testing self, since the draft is kept alive here; only the toast
            // needs the controller.
            post->setText(answer);
            if (self) self->infoToast(QStringLiteral("Text regenerated!"));
        } else {
            qDebug().noquote() << "[PostCreator] rewrite kept: the post changed while it was written";
            if (self) self->infoToast(QStringLiteral("Your edits were kept"));
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error regenerating text: " << e.what();
        if (self) self->errorToast(QStringLiteral("Regeneration failed"));
    }
    // Placed after the try block so that a failed rewrite also ends the draft's busy state.
    post->setRegenerating(false);
}

} // namespace qh
