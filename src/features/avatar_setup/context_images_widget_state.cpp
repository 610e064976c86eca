/*
 * Runs the context images panel and the sheet that adds or edits an entry. A change passes from a
 * public call to its coroutine, which asks the person, marks the panel as occupied, writes through
 * writeList and shows the returned list through parse. Adding uploads the file before the list is
 * written; deleting writes the list before the file is removed. The sheet's state checks the
 * input, and submit closes the sheet with the map that the waiting coroutine receives.
 * stateChanged covers what the panel draws, changed a completed edit of the list.
 */
#include "features/avatar_setup/context_images_widget_state.h"

#include <QDebug>
#include <QPointer>
#include <QUrl>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "services/storage/storage_accounting.h"
#include "widgets/dialogs/image_popup.h"
#include "kit/controls/custom_toast.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

// A missing field or one of another type reads as empty text, so one odd entry does not stop the
// list from being shown.
QString textIn(const CloudMap &map, const char *key) {
    const CloudValue *v = map.find(QString::fromLatin1(key));
    return v && v->type() == CloudValue::Type::String ? v->toString() : QString();
}

// Brings the host's QML values into the form of the stored list. Plain texts stay texts; other
// entries become maps holding just their text fields, so a number ends up as an empty map.
AvatarListField::List listOf(const QVariantList &images) {
    AvatarListField::List list;
    for (const QVariant &image : images) {
        if (image.typeId() == QMetaType::QString) {
            list.emplace_back(image.toString());
            continue;
        }
        CloudMap map;
        const QVariantMap fields = image.toMap();
        for (auto it = fields.begin(); it != fields.end(); ++it)
            if (it.value().typeId() == QMetaType::QString) map.insert(it.key(), it.value().toString());
        list.emplace_back(std::move(map));
    }
    return list;
}

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

} // namespace

ContextImage ContextImage::fromMap(const CloudMap &map) {
    return ContextImage{textIn(map, "name"), textIn(map, "description"), textIn(map, "url")};
}

CloudMap ContextImage::toMap() const {
    return CloudMap{{QStringLiteral("name"), name}, {QStringLiteral("description"), description}, {QStringLiteral("url"), url}};
}

// Sets the real sheets and question as defaults. These lambdas capture nothing, so one still
// waiting for its sheet needs nothing from a panel that has gone.
ContextImagesWidgetState::ContextImagesWidgetState(QObject *parent) : QObject(parent) {
    _askAdd = []() -> QCoro::Task<std::optional<QVariantMap>> {
        auto showing = platform::Navigator::instance().showBottomSheet(QUrl(QString::fromLatin1(AddSheet)));
        const QVariant answer = co_await std::move(showing);
        // A sheet closed without a map counts as cancelled, and the flow then ends without a
        // write.
        if (answer.typeId() != QMetaType::QVariantMap) co_return std::nullopt;
        co_return answer.toMap();
    };
    // The image comes by value, so the coroutine has its own copy.
    _askEdit = [](ContextImage image) -> QCoro::Task<std::optional<QVariantMap>> {
        auto showing = platform::Navigator::instance().showBottomSheet(
            QUrl(QString::fromLatin1(AddSheet)),
            {{QStringLiteral("editing"), true}, {QStringLiteral("name"), image.name}, {QStringLiteral("description"), image.description},
             {QStringLiteral("url"), image.url}});
        const QVariant answer = co_await std::move(showing);
        if (answer.typeId() != QMetaType::QVariantMap) co_return std::nullopt;
        co_return answer.toMap();
    };
    _confirmDelete = [](QString name) -> QCoro::Task<bool> {
        auto asking = platform::Navigator::instance().showDialog(
            QUrl(QString::fromLatin1(ConfirmDialog)),
            {{QStringLiteral("title"), QStringLiteral("Delete Context Image?")},
             {QStringLiteral("message"), QStringLiteral("Are you sure you want to delete \"%1\"?").arg(name)},
             {QStringLiteral("confirmText"), QStringLiteral("Delete")}});
        const QVariant answer = co_await std::move(asking);
        // Only a true bool confirms; closing the dialog with another value deletes nothing.
        co_return answer.typeId() == QMetaType::Bool && answer.toBool();
    };
}

// Replaces the shown list but leaves _hostImages alone, so after a write here the two may differ
// until the host sends its new list.
void ContextImagesWidgetState::parse(const AvatarListField::List &list) {
    _shown.clear();
    for (const CloudMap &map : AvatarListField::imageMaps(list)) _shown.push_back(ContextImage::fromMap(map));
    emit stateChanged();
}

void ContextImagesWidgetState::setAvatarId(const QString &id) {
    if (id == _avatarId) return;
    _avatarId = id;
    // Goes back to the host's list, dropping entries that writes for the former avatar had put on
    // show.
    parse(listOf(_hostImages));
    emit inputsChanged();
}

void ContextImagesWidgetState::setImages(const QVariantList &images) {
    // Compared with the host's previous list, not the shown one. If the host gave A and B and C
    // was added here, a repeated A and B is ignored and C stays on show; A, B and C is taken over.
    if (AvatarListField::sameContent(CloudValue(listOf(images)), CloudValue(listOf(_hostImages)))) return;
    _hostImages = images;
    parse(listOf(images));
    emit inputsChanged();
}

// Keeps the order of _shown, because QML hands a position in this list back to editImage and
// deleteImage.
QVariantList ContextImagesWidgetState::items() const {
    QVariantList items;
    for (const ContextImage &image : _shown)
        items << QVariantMap{{QStringLiteral("name"), image.name}, {QStringLiteral("description"), image.description},
                             {QStringLiteral("url"), image.url}};
    return items;
}

QString ContextImagesWidgetState::fileNameFor(const QString &typedName, qint64 millis) {
    QString piece = typedName;
    // Works on UTF-16 units: "My cat/1" at 1700000000000 gives 1700000000000_My_cat_1.jpg, and a
    // character made of two units gives two underscores.
    for (QChar &c : piece) {
        const bool kept = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        if (!kept) c = u'_';
    }
    return QString::number(millis) + u'_' + piece + QStringLiteral(".jpg");
}

void ContextImagesWidgetState::addImage() {
    if (_adding || _disabled) return;
    platform::fireAndForget(_addContextImage(), QStringLiteral("[ContextImages] add"));
}

void ContextImagesWidgetState::editImage(int index) {
    // Edit and delete share _busy, while adding has its own flag, so a long upload does not block
    // them.
    if (_disabled || _busy) return;
    platform::fireAndForget(_editContextImage(index), QStringLiteral("[ContextImages] edit"));
}

void ContextImagesWidgetState::deleteImage(int index) {
    if (_disabled || _busy) return;
    platform::fireAndForget(_deleteContextImage(index), QStringLiteral("[ContextImages] delete"));
}

QCoro::Task<> ContextImagesWidgetState::_addContextImage() {
    // Checked again because this coroutine is public and can be started without addImage.
    if (_adding || _disabled) co_return;
    QPointer self(this);
    auto asking = _askAdd();
    const std::optional<QVariantMap> answer = co_await std::move(asking);
    if (!self || !answer) co_return;
    // Fixed for the rest of the flow, so the upload folder and the list write name the same avatar
    // even if setAvatarId runs during the upload.
    const QString avatarId = _avatarId;
    _adding = true;
    emit stateChanged();
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) throw std::runtime_error("User not authenticated");
        // A slash in either id would add a level to the object path built below.
        if (avatarId.isEmpty() || avatarId.contains(u'/') || uid.contains(u'/')) throw std::runtime_error("This avatar no longer exists.");
        const QString path = answer->value(QStringLiteral("imagePath")).toString();
        const QString name = answer->value(QStringLiteral("name")).toString();
        const QString description = answer->value(QStringLiteral("description")).toString();
        // Must match the folder in deleteUploadedFile, or files uploaded here could no longer be
        // removed there. Both ids go into one arg call, so a "%2" inside the first is not replaced
        // by the second.
        const QString object = QStringLiteral("users/%1/avatars/%2/context_images/").arg(uid, avatarId) +
                               fileNameFor(name, platform::now().millis());
        auto uploading = StorageAccounting::uploadFile(path, object, QStringLiteral("image"),
                                                       platform::cloud::SettableMetadata{QStringLiteral("image/jpeg"), std::nullopt, {}});
        const std::optional<QString> url = co_await std::move(uploading);
        // An upload that returns no address writes nothing and shows no toast here; _adding is
        // still cleared below.
        if (url) {
            // Written even when the panel has gone meanwhile: the file is up and must be listed.
            auto saving = writeList(avatarId, AvatarListField::addImage(ContextImage{name, description, *url}.toMap()));
            const AvatarListField::List written = co_await std::move(saving);
            if (self) {
                parse(written);
                showSuccessToast(QStringLiteral("Context image added!"));
                emit changed();
            }
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Error adding context image: ") + errorText(e);
        if (self) showErrorToast(QStringLiteral("Failed to add image: ") + errorText(e));
    }
    // Success and failure both come through here, so _adding cannot stay set after an error.
    if (!self) co_return;
    _adding = false;
    emit stateChanged();
}

QCoro::Task<> ContextImagesWidgetState::_editContextImage(int index) {
    if (_disabled || index < 0 || index >= int(_shown.size())) co_return;
    QPointer self(this);
    // Copied before the wait: parse may replace _shown while the sheet is open, and then neither
    // the index nor a reference would be valid. The url identifies the entry from here on.
    const ContextImage image = _shown[index];
    auto asking = _askEdit(image);
    const std::optional<QVariantMap> answer = co_await std::move(asking);
    if (!self || !answer) co_return;
    const QString avatarId = _avatarId;
    _busy = true;
    emit stateChanged();
    try {
        // Name and description change but the picture stays, which is why the sheet's result has
        // no imagePath when editing.
        auto saving = writeList(avatarId, AvatarListField::editImage(image.url, answer->value(QStringLiteral("name")).toString(),
                                                                    answer->value(QStringLiteral("description")).toString()));
        const AvatarListField::List written = co_await std::move(saving);
        if (self) {
            parse(written);
            showSuccessToast(QStringLiteral("Context image updated!"));
            emit changed();
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Error updating context image: ") + errorText(e);
        if (self) showErrorToast(QStringLiteral("Failed to update: ") + errorText(e));
    }
    if (!self) co_return;
    _busy = false;
    emit stateChanged();
}

QCoro::Task<> ContextImagesWidgetState::_deleteContextImage(int index) {
    // The index comes from QML and may be out of range if the list has shrunk since it was drawn.
    if (_disabled || index < 0 || index >= int(_shown.size())) co_return;
    QPointer self(this);
    const ContextImage image = _shown[index];
    auto asking = _confirmDelete(image.name);
    const bool yes = co_await std::move(asking);
    if (!self || !yes) co_return;
    const QString avatarId = _avatarId;
    _busy = true;
    emit stateChanged();
    try {
        // The list goes first: if this write throws, the file is untouched and the entry still has
        // its picture. The other order could leave an entry pointing at a deleted file.
        auto saving = writeList(avatarId, AvatarListField::removeImage(image.url));
        const AvatarListField::List written = co_await std::move(saving);
        if (self) parse(written);
        // Errors in removing the file are caught and logged inside, so the success toast speaks
        // for the list entry alone.
        auto deleting = deleteUploadedFile(avatarId, image.url);
        co_await std::move(deleting);
        if (self) {
            showSuccessToast(QStringLiteral("Context image deleted"));
            emit changed();
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Error deleting context image: ") + errorText(e);
        if (self) showErrorToast(QStringLiteral("Failed to delete: ") + errorText(e));
    }
    if (!self) co_return;
    _busy = false;
    emit stateChanged();
}

// Reads the user again, as the sign-in may have changed while a sheet was open or a file was
// uploading. Failures are thrown, and the calling flow turns them into its own toast.
QCoro::Task<AvatarListField::List> ContextImagesWidgetState::writeList(QString avatarId, AvatarListField::Transform transform) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) throw std::runtime_error("User not authenticated");
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db) throw std::runtime_error("User not authenticated");
    auto writing = AvatarListField::save(*db, avatarId, std::move(transform), QString::fromLatin1(AvatarListField::ContextImages), uid);
    AvatarListField::List written = co_await std::move(writing);
    co_return written;
}

// Best effort: being signed out, an address outside the folder or a storage error all end quietly,
// because the entry has already left the list.
QCoro::Task<> ContextImagesWidgetState::deleteUploadedFile(QString avatarId, QString url) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return;
    try {
        platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance();
        if (!project) throw std::runtime_error("the cloud storage is not open");
        const platform::cloud::StorageReference ref = project->storage().refFromURL(url);
        // Only this person's files of this avatar are ever deleted; anything else just leaves the list.
        const QString folder = QStringLiteral("users/%1/avatars/%2/context_images/").arg(uid, avatarId);
        // The slash at the folder's end matters: without it, a neighbour such as
        // context_images_old would match the prefix too.
        if (!ref.fullPath().startsWith(folder) || ref.fullPath().contains(QStringLiteral(".."))) co_return;
        auto deleting = ref.deleteObject();
        co_await std::move(deleting);
        // Reached only when deleteObject did not throw, so a failed deletion is not reported as
        // released.
        StorageAccounting::released(ref.fullPath());
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Error deleting image from storage: ") + errorText(e);
    }
}

ContextImageSheetState::ContextImageSheetState(QObject *parent) : QObject(parent) {
    _picker = [] { return ImagePopup::showImageBottomSheet(); };
}

void ContextImageSheetState::pick() {
    if (_picking) return;
    platform::fireAndForget(_pick(), QStringLiteral("[ContextImages] pick"));
}

QCoro::Task<> ContextImageSheetState::_pick() {
    if (_picking) co_return;
    QPointer self(this);
    // Set before the wait, so a second tap while the picker is open does nothing.
    _picking = true;
    emit changed();
    try {
        auto picking = _picker();
        const std::optional<QString> path = co_await std::move(picking);
        // Cancelling gives no path and keeps the picture chosen earlier; a picker error is logged
        // and keeps it as well.
        if (self && path) _imagePath = *path;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Error picking image: ") + errorText(e);
    }
    if (!self) co_return;
    _picking = false;
    emit changed();
}

// Checks picture, name and description in that order. Editing skips the picture check and leaves
// imagePath out. Texts are trimmed, so "  Rex " is returned as "Rex" and blanks alone count as
// missing.
std::optional<QVariantMap> ContextImageSheetState::result(const QString &name, const QString &description) const {
    if (!_editing && _imagePath.isEmpty()) {
        showErrorToast(QStringLiteral("Please select an image"));
        return std::nullopt;
    }
    if (name.trimmed().isEmpty()) {
        showErrorToast(QStringLiteral("Please enter a name"));
        return std::nullopt;
    }
    if (description.trimmed().isEmpty()) {
        showErrorToast(QStringLiteral("Please enter a description"));
        return std::nullopt;
    }
    QVariantMap answer{{QStringLiteral("name"), name.trimmed()}, {QStringLiteral("description"), description.trimmed()}};
    if (!_editing) answer.insert(QStringLiteral("imagePath"), _imagePath);
    return answer;
}

void ContextImageSheetState::submit(const QString &name, const QString &description) {
    // A failed check leaves the sheet open with its toast. The map passed on is the type that
    // _askAdd and _askEdit look for.
    if (const auto answer = result(name, description)) platform::Navigator::instance().modals().closeTop(*answer);
}

} // namespace qh
