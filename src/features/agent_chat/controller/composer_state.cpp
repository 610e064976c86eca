/*
 * Keeps the attachments waiting for the next message and fills that list from picked files or the
 * clipboard. Both routes upload first, turn the result into a ChatMediaAttachment and append it
 * through setPendingImageAttachments, which signals the change. They are coroutines sharing one
 * upload flag, and because the object may be gone when an await returns, they check a QPointer
 * before touching members again. consumePendingImageAttachments hands the list over and empties
 * it, while buildQueryWithImageAttachmentContext words the images as text for the agent.
 */
#include <QBuffer>
#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QImage>
#include "features/agent_chat/controller/composer_state.h"
#include <QPointer>
#include "platform/json_fields.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "services/chat/chat_attachment_uploader.h"

namespace qh {

namespace {

// The original_filename stored here is what buildQueryWithImageAttachmentContext reads back first;
// the title is only its fallback. The source value tells a picked file from a pasted one.
ChatMediaAttachment composerAttachmentOf(const UploadedChatAttachment &up, const QString &source, const QString &originalName) {
    ChatMediaAttachment a;
    a.type = up.type;
    a.url = up.url;
    a.title = up.name;
    a.metadata = Json{{"source", source.toStdString()},
                      {"original_filename", originalName.toStdString()},
                      {"storage_path", up.storagePath.toStdString()},
                      {"size_bytes", up.sizeBytes}};
    return a;
}

void composerWarning(const QString &title, const QString &text) {
    platform::Message m;
    m.kind = QStringLiteral("warning");
    m.title = title;
    m.text = text;
    platform::Navigator::instance().snackbar().show(std::move(m));
}

} // namespace

ComposerState::ComposerState(QObject *parent) : QObject(parent) {}

// A repeated position returns early, so the view can report as often as it likes without setting
// off signals.
void ComposerState::setComposerCursor(int position) {
    if (_composerCursor == position) return;
    _composerCursor = position;
    emit composerCursorChanged();
}

// Emits even when the new list equals the old one, since nothing is compared. The methods below
// change a copy and pass it here, so one call gives one signal however many items changed.
void ComposerState::setPendingImageAttachments(QList<ChatMediaAttachment> attachments) {
    _pendingImageAttachments = std::move(attachments);
    emit pendingImageAttachmentsChanged();
}

QCoro::Task<> ComposerState::addAttachments() {
    if (_isUploadingAttachment) co_return;
    // The coroutine frame can outlive this object, so each await is followed by a check of this
    // pointer before any member is used.
    QPointer<ComposerState> self(this);
    auto picking = ChatAttachmentUploader::pick(ChatAttachmentSource::files);
    const QList<PickedChatFile> picked = co_await std::move(picking);
    if (!self || picked.isEmpty()) co_return;
    _isUploadingAttachment = true;
    // An exception is parked here instead of leaving at once, so that the upload flag is lowered
    // first; otherwise a failed upload would block later ones.
    std::exception_ptr failure;
    try {
        auto uploading = ChatAttachmentUploader::upload(picked);
        const QList<UploadedChatAttachment> uploaded = co_await std::move(uploading);
        if (!self) co_return;
        if (uploaded.isEmpty()) {
            // When storage refused the upload this warning is held back, because the file type was
            // then not the reason that nothing arrived.
            if (!ChatAttachmentUploader::storageRefused())
                composerWarning(QStringLiteral("Nothing Added"), QStringLiteral("Images, video and audio are supported."));
        } else {
            // The list is read after the upload, not before it, so notes edited or items removed
            // in the meantime are kept.
            QList<ChatMediaAttachment> list = _pendingImageAttachments;
            for (const UploadedChatAttachment &up : uploaded)
                list.append(composerAttachmentOf(up, QStringLiteral("user_upload"), up.name));
            setPendingImageAttachments(list);
            // With 3 files picked and 2 uploaded, the two are added and the notice is asked for
            // with the counts 3 and 2; it is shown only if a text comes back.
            if (uploaded.size() < picked.size() && !ChatAttachmentUploader::storageRefused()) {
                const auto notice = ChatAttachmentUploader::missedUploadsNotice(
                    false, static_cast<int>(picked.size()), static_cast<int>(uploaded.size()));
                if (notice) composerWarning(QStringLiteral("Not All Added"), *notice);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) _isUploadingAttachment = false;
    if (failure) std::rethrow_exception(failure);
}

// The clipboard is read and the flag raised before the first await, so a second paste during the
// upload stops at the check above. The picture is encoded as PNG in memory, whatever format it was
// copied in.
QCoro::Task<> ComposerState::pasteImageAttachment() {
    if (_isUploadingAttachment) co_return;
    QByteArray png;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const QImage image = app->clipboard()->image();
        if (!image.isNull()) {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
    }
    // Covers a clipboard without a picture, an application object that is not a GUI one, and an
    // encoding that wrote nothing.
    if (png.isEmpty()) co_return;
    QPointer<ComposerState> self(this);
    _isUploadingAttachment = true;
    std::exception_ptr failure;
    try {
        auto uploading = ChatAttachmentUploader::uploadImageBytes(png);
        const std::optional<UploadedChatAttachment> up = co_await std::move(uploading);
        if (!self) co_return;
        if (up) {
            QList<ChatMediaAttachment> list = _pendingImageAttachments;
            list.append(composerAttachmentOf(*up, QStringLiteral("user_paste"), QStringLiteral("pasted_image.png")));
            setPendingImageAttachments(list);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) _isUploadingAttachment = false;
    if (failure) std::rethrow_exception(failure);
}

// An index outside the list is ignored without a signal, so a late click on a removed item does no
// harm.
void ComposerState::removePendingImageAttachmentAt(int index) {
    if (index < 0 || index >= _pendingImageAttachments.size()) return;
    QList<ChatMediaAttachment> list = _pendingImageAttachments;
    list.removeAt(index);
    setPendingImageAttachments(list);
}

void ComposerState::updatePendingImageDescription(int index, const QString &text) {
    if (index < 0 || index >= _pendingImageAttachments.size()) return;
    QList<ChatMediaAttachment> list = _pendingImageAttachments;
    const QString trimmed = text.trimmed();
    // Passing nullopt with true clears the note; any other text is stored trimmed.
    list[index] = trimmed.isEmpty() ? list[index].copyWith(std::nullopt, true) : list[index].copyWith(trimmed);
    setPendingImageAttachments(list);
}

// The copy is taken before the list is cleared, so listeners already see an empty list when the
// signal fires. An empty list gives no signal.
QList<ChatMediaAttachment> ComposerState::consumePendingImageAttachments() {
    const QList<ChatMediaAttachment> taken = _pendingImageAttachments;
    if (!taken.isEmpty()) setPendingImageAttachments({});
    return taken;
}

// Attachments of other types are skipped, and with no image left the agent's text comes back
// unchanged. An image named cat.png with the note my cat gives the line: - cat.png ("my cat") =>
// its URL.
QString ComposerState::buildQueryWithImageAttachmentContext(const QString &agentText,
                                                                     const QList<ChatMediaAttachment> &attachments) {
    QStringList lines;
    for (const ChatMediaAttachment &a : attachments) {
        if (a.type != QLatin1String("image")) continue;
        // The name falls back from the original file name to the title and then to the word image,
        // so a line is never nameless.
        QString name = a.metadata ? json::string(*a.metadata, "original_filename") : QString();
        if (name.isEmpty()) name = a.title.value_or(QString());
        if (name.isEmpty()) name = QStringLiteral("image");
        const QString description = a.description.value_or(QString());
        // All values go into one arg call, which fills the places in a single pass; a %1 inside a
        // file name or note is therefore left as it is.
        if (!description.trimmed().isEmpty())
            lines << QStringLiteral("- %1 (\"%2\") => %3").arg(name, description, a.url);
        else lines << QStringLiteral("- %1 => %2").arg(name, a.url);
    }
    if (lines.isEmpty()) return agentText;
    return QStringList{agentText, QString(), QStringLiteral("Attached images:")}.join(QLatin1Char('\n')) + QLatin1Char('\n') +
           lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
           QStringLiteral("To see what is in them, use inspect_media with the URL. To change one, edit it with "
                          "image_generation (is_edit true, its URL in image_urls) and answer here.");
}

} // namespace qh
