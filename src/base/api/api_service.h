#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// Client of the server's avatar creation job and of account deletion. Only status 200 counts
// as success; the answers are JSON objects. Requests carry ApiClient's auth headers and have
// no time-out of their own.
class ApiService {
public:
    struct AvatarCreation {
        std::optional<QString> age;
        std::optional<QString> avatarDescription;
        std::optional<QString> bio;
        std::optional<QString> gender;
        bool isUsernameProvided = false;
        std::optional<QString> referenceImageUrl;
        std::optional<QString> requestedStyle;  // several chosen styles joined with ", "
        bool skipImageGeneration = false;
        QString userId;
        std::optional<QString> username;
    };

    // The product server's origin unless another is given.
    explicit ApiService(QString baseUrl = {});
    const QString &baseUrl() const { return _baseUrl; }

    // Throws ApiError("Unable to validate display name") for any status but 200.
    QCoro::Task<Json> validateAvatarName(QString name) const;
    QCoro::Task<Json> startAvatarCreation(AvatarCreation request) const;
    QCoro::Task<Json> getAvatarJobStatus(QString executionId) const;
    QCoro::Task<Json> finalizeAvatar(QString executionId, QString imageUrl) const;
    // Never throws: {"success": false, "status": …} or {"success": false, "error": …}.
    QCoro::Task<Json> seedLifeContext(QString avatarId, QString userId) const;
    // The server's answer only when it confirms with "success" true.
    QCoro::Task<Json> deleteAccount(QString userId) const;

    // "/avatars/check-availability/" + the name encoded as one URI component.
    static QString availabilityPath(const QString &name);

private:
    QString _baseUrl;
};

} // namespace qh
