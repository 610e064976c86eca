#include "features/reels/reel_comments_controller.h"

#include <QDebug>
#include <QPointer>
#include "base/api/home_controller_port.h"
#include "core/signed_in_user.h"
#include "features/reels/reel_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "repositories/reels_repository.h"

namespace qh {

namespace {
const QString kThreadCollection = QStringLiteral("videos");
}

QList<QByteArray> ReelCommentRow::roleNames() {
    return {"commentId", "authorName", "authorPicture", "text", "timeText", "likesCount", "isLiked", "isOwn", "hasProfile"};
}

QVariant ReelCommentRow::value(int position) const {
    switch (position) {
    case 0: return comment.id;
    case 1: return comment.creatorName;
    case 2: return comment.creatorAvatarUrl.value_or(QString());
    case 3: return comment.text;
    case 4: return ReelText::formatCommentTimestamp(comment.createdAt, now);
    case 5: return comment.likesCount;
    case 6: return !viewerId.isEmpty() && comment.likes.contains(viewerId);
    case 7: return !viewerId.isEmpty() && comment.creatorId == viewerId;
    case 8: return ReelCommentsController::profileTargetOf(comment).has_value();
    }
    return {};
}

bool ReelCommentRow::operator==(const ReelCommentRow &o) const {
    return comment.id == o.comment.id && comment.text == o.comment.text && comment.likesCount == o.comment.likesCount &&
           comment.likes == o.comment.likes && comment.creatorName == o.comment.creatorName &&
           comment.createdAt.micros() == o.comment.createdAt.micros() && viewerId == o.viewerId;
}

ReelCommentsController::ReelCommentsController(QObject *parent)
    : QObject(parent), _repository(ReelsRepository::registered()), _model(this) {}

ReelCommentsController::~ReelCommentsController() { closeThread(); }

std::optional<QString> ReelCommentsController::profileTargetOf(const LoopComment &comment) {
    if (comment.creatorAvatarId && !comment.creatorAvatarId->trimmed().isEmpty()) return comment.creatorAvatarId->trimmed();
    return std::nullopt;
}

void ReelCommentsController::openFor(int index, const QString &loopId) {
    closeThread();
    _index = index;
    _loopId = loopId;
    _loaded = false;
    _error.clear();
    emit changed();
    if (!ReelsRepository::isDocumentId(loopId)) return;
    QPointer self(this);
    _thread.emplace(CommentsService::instance().getComments(
        kThreadCollection, loopId,
        [self](const CommentsService::Comments &comments) {
            if (!self) return;
            self->_comments = comments;
            std::vector<ReelCommentRow> rows;
            const QString viewer = SignedInUser::uid();
            const platform::Timestamp now = platform::now();
            for (const LoopComment &c : comments)
                if (!c.isReply()) rows.push_back(ReelCommentRow{c, viewer, now});
            self->_model.replaceAll(std::move(rows));
            self->_loaded = true;
            emit self->changed();
        },
        [self](std::exception_ptr error) {
            if (!self) return;
            self->_loaded = true;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                self->_error = QStringLiteral("Failed to load comments: ") + QString::fromUtf8(e.what());
            } catch (...) {
                self->_error = QStringLiteral("Failed to load comments");
            }
            emit self->changed();
        }));
}

void ReelCommentsController::closeThread() { _thread.reset(); }

void ReelCommentsController::stepCount(int delta) {
    _repository->updateItem(_index, [delta](Json &item) {
        if (!item.contains("engagement") || !item["engagement"].is_object()) item["engagement"] = Json::object();
        const Json *v = json::member(item["engagement"], "comments");
        const qint64 before = v && v->is_number_integer() ? v->get<qint64>() : (delta < 0 ? 1 : 0);
        item["engagement"]["comments"] = before + delta;
    });
}

void ReelCommentsController::submit(const QString &text) {
    if (_isSubmitting) return;
    platform::fireAndForget(_submit(text), QStringLiteral("[ReelComments] post"));
}

QCoro::Task<bool> ReelCommentsController::_submit(QString text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || _loopId.isEmpty()) co_return false;
    QPointer self(this);
    _isSubmitting = true;
    emit changed();
    bool ok = false;
    if (!SignedInUser::uid().isEmpty()) {
        try {
            std::optional<Json> avatar;
            if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) {
                auto reading = home->getCurrentAvatar(false);
                avatar = co_await std::move(reading);
                if (!self) co_return false;
            }
            const QString avatarId = avatar ? json::scalarText(*avatar, "id") : QString();
            QString name = avatar ? json::scalarText(*avatar, "name") : QString();
            if (name.isEmpty()) name = QStringLiteral("Anonymous");
            std::optional<QString> avatarName = avatar ? std::optional<QString>(name) : std::nullopt;
            std::optional<QString> picture;
            if (avatar && !json::scalarText(*avatar, "imageUrl").isEmpty()) picture = json::scalarText(*avatar, "imageUrl");
            auto adding = CommentsService::instance().addComment(kThreadCollection, avatarId, avatarName, picture, name,
                                                                 std::nullopt, _loopId, trimmed);
            co_await std::move(adding);
            if (!self) co_return true;
            stepCount(+1);
            ok = true;
            emit posted();
        } catch (const CommentRefused &refused) {
            if (self) emit failed(QStringLiteral("Not posted"), refused.text());
        } catch (const std::exception &e) {
            qDebug().noquote() << QStringLiteral("[ReelComments] Error adding comment: ") + QString::fromUtf8(e.what());
            if (self) emit failed(QStringLiteral("Error"), QStringLiteral("Failed to add comment"));
        }
    }
    if (!self) co_return ok;
    _isSubmitting = false;
    emit changed();
    co_return ok;
}

void ReelCommentsController::remove(const QString &commentId) {
    platform::fireAndForget(_remove(commentId), QStringLiteral("[ReelComments] delete"));
}

QCoro::Task<bool> ReelCommentsController::_remove(QString commentId) {
    if (_loopId.isEmpty()) co_return false;
    QPointer self(this);
    try {
        auto deleting = CommentsService::instance().deleteComment(kThreadCollection, commentId, _loopId);
        co_await std::move(deleting);
        if (self) stepCount(-1);
        co_return true;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[ReelComments] Error deleting comment: ") + QString::fromUtf8(e.what());
        if (self) emit failed(QStringLiteral("Error"), QStringLiteral("Failed to delete comment"));
    }
    co_return false;
}

void ReelCommentsController::openProfile(const QString &commentId) {
    for (const LoopComment &c : std::as_const(_comments)) {
        if (c.id != commentId) continue;
        if (const auto target = profileTargetOf(c))
            platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/profile"),
                                                                          QVariantMap{{QStringLiteral("avatarId"), *target}}),
                                    QStringLiteral("[ReelComments] profile"));
        return;
    }
}

} // namespace qh
