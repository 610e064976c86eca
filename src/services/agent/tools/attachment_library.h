#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <chrono>

namespace qh {

// Tells the website's attachment library about a chat upload, once per storage path and run.
// Sent in the background with the person's ID token; a failure or a refusal forgets the path
// so that a later upload may send it again. Never fails to its caller.
class AttachmentLibrary {
public:
    AttachmentLibrary() = delete;

    static constexpr std::chrono::seconds Timeout{20};

    static void registerUpload(qint64 bytes, const QString &kind, const QString &contentType, const QString &name,
                               const QString &storagePath, const QString &url);
    static bool isRegistered(const QString &storagePath);

    // The registration's JSON body: path and url trimmed; name, bytes and mime only when given.
    static QByteArray registrationBody(qint64 bytes, const QString &kind, const QString &contentType,
                                       const QString &name, const QString &storagePath, const QString &url);
};

} // namespace qh
