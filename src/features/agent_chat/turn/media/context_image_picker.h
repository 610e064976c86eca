#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

struct ProfileImage {
    QString url;
    QString label;
    bool operator==(const ProfileImage &) const = default;
};

// Reference pictures that steer a generation: the avatar's profile pictures, and pictures
// from this computer uploaded into the person's storage.
class ContextImagePicker {
public:
    // Every character outside [A-Za-z0-9_-] as "_", "default" when nothing is left: ids from
    // the server or the model become one safe path segment.
    static QString cleanedStorageKey(const QString &key);
    // users/{uid}/{folder}/{cleaned key}/{stamp}_{position}.jpg
    static QString storagePath(const QString &uid, const QString &folder, const QString &key, qint64 stampMs, int position);
    // The key of a slide's own reference uploads.
    static QString slideReferenceKey(const QString &draftId) { return QStringLiteral("regen_") + draftId; }

    // The portrait first, then the context pictures, each web address once.
    static QList<ProfileImage> profileImagesOf(const Json &avatar);
    // The profile pictures of an avatar (blank: the current one); empty on any failure.
    static QCoro::Task<QList<ProfileImage>> loadProfileImages(QString avatarId);
    // The profile sheet's footer: "Select images" with none chosen, else "Add 2 images".
    static QString addButtonText(int selected);
    // Profile choices appended to the attached list, each address once.
    static QStringList mergeChosen(const QStringList &attached, const QStringList &chosen);

    // A picture from this computer through the app's file picker; empty when cancelled.
    static QCoro::Task<QStringList> pickFromComputer();
    // Uploads the picked files one by one with a quota reservation each, stopping at the
    // first refusal and skipping a file that fails; the download addresses in pick order.
    // Empty when nobody is signed in.
    static QCoro::Task<QStringList> uploadPicked(QStringList files, QString folder, QString key);
};

} // namespace qh
