#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "services/chat/chat_attachment_source.h"
#include "services/chat/picked_chat_file.h"
#include "services/chat/uploaded_chat_attachment.h"

namespace qh {

// Attaching pictures, videos and sound files to a chat message: pick, then upload each file
// one after another to the person's folder in cloud storage under a quota reservation, and
// register it with the website's attachment library. Static only; UI thread.
//
// A picture that is not re-encoded keeps its own extension and content type (a small PNG
// stays a PNG); only a re-encoded one is stored as ".jpg" with "image/jpeg".
class ChatAttachmentUploader {
public:
    ChatAttachmentUploader() = delete;

    struct Kind {
        QString extension;
        QString kind;
        QString contentType;
    };
    // The supported extensions in picker order.
    static const QList<Kind> &kinds();
    static std::optional<Kind> kindOf(const QString &fileName);

    // Shows the chosen paths (or nothing when cancelled); may throw when it cannot open.
    using FilePicker = std::function<QCoro::Task<std::optional<QStringList>>(ChatAttachmentSource source, QStringList extensions)>;

    // True when the last upload() stopped because the quota service refused a file.
    static bool storageRefused();

    static QCoro::Task<QList<PickedChatFile>> pick(ChatAttachmentSource source);
    static QCoro::Task<QList<UploadedChatAttachment>> upload(QList<PickedChatFile> files,
                                                             std::function<void(double)> onProgress = {});
    static QCoro::Task<std::optional<UploadedChatAttachment>> uploadImageBytes(
        QByteArray bytes, bool inLibrary = true, QString name = QStringLiteral("Pasted image"));
    static std::optional<QString> missedUploadsNotice(bool photos, int picked, int uploaded);
    // Drops an explicit ":443" after the storage service's host.
    static QString cleanStorageUrl(const QString &url);

    // A test's own picker; nullptr puts the platform's picker back.
    static void setFilePickerForTesting(FilePicker picker);

private:
    static QCoro::Task<std::optional<UploadedChatAttachment>> uploadOne(int index, int count, PickedChatFile file,
                                                                        Kind kind, QString uid,
                                                                        std::function<void(double)> onProgress,
                                                                        bool *refused);
};

} // namespace qh
