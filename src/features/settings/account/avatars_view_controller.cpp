/*
 * Keeps a list of avatars as shared records with one tile per record, switches the current avatar
 * and creates new ones. Tiles are rebuilt whenever the records or the current id change, so they
 * carry no state of their own beyond the "current" mark. Picked and generated pictures go through
 * one creation routine: name check, picture, storage reservation, upload, then a transaction that
 * writes the global document and the owner's copy, then a fresh read of the list and a switch to
 * the new avatar. An awaited step can outlast the controller, so a QPointer is consulted before
 * its fields are used again.
 */
#include "features/settings/account/avatars_view_controller.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

#include "base/api/api_error.h"
#include "base/api/api_service.h"
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "features/settings/account/avatar_detail_controller.h"
#include "features/settings/account/create_avatar_dialog_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/transaction.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "services/avatar/avatar_list_reader.h"
#include "services/avatar/avatar_option.h"
#include "services/avatar/avatar_text.h"
#include "services/avatar/current_avatar_service.h"
#include "services/storage/storage_accounting.h"
#include "kit/controls/custom_toast.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

// A failure of the flows here, described as the person reads it: "Exception: " and the
// message, or "Bad state: " for the two about the signed-in person.
class AvatarFlowError : public std::runtime_error {
public:
    enum class Kind { exception, badState };
    explicit AvatarFlowError(const QString &message, Kind kind = Kind::exception)
        : std::runtime_error(message.toStdString()), _kind(kind) {}
    // The message was stored through toStdString(), which is UTF-8, so fromUtf8 gives non-ASCII
    // text back unchanged.
    QString description() const {
        return (_kind == Kind::badState ? QStringLiteral("Bad state: ") : QStringLiteral("Exception: ")) + QString::fromUtf8(what());
    }

private:
    Kind _kind;
};

// Rethrows the error to sort it by type, so the specific handlers must stay above std::exception:
// AvatarFlowError derives from it and would otherwise lose its prefix. SessionChanged thrown as
// badState reads "Bad state: Session changed. Please retry.", while a plain runtime_error is shown
// with its bare message.
QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AvatarFlowError &e) {
        return e.description();
    } catch (const ApiError &e) {
        return QStringLiteral("Exception: ") + e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

const QString SignInFirst = QStringLiteral("Sign in to create an avatar.");
const QString SessionChanged = QStringLiteral("Session changed. Please retry.");

// A private folder for the prepared picture, not the shared temporary folder.
QString privateTempFolder() {
    // The process id in the name keeps two running instances in different folders. The folder is
    // made on demand, and mkpath also succeeds when it already exists, so repeated calls are fine.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QStringLiteral("/quarnhold-avatars-")
                        + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(dir);
    // The owner needs the execute bit as well, since on Unix a directory cannot be entered without
    // it.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

// Finds the format from the bytes themselves and returns a null image when they cannot be decoded;
// callers test isNull(). The buffer is declared before the reader because the reader keeps a
// pointer to it.
QImage decodeBytes(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the picture's metadata to the pixels. Without it a rotated
    // photo would be measured, scaled and re-encoded lying on its side.
    reader.setAutoTransform(true);
    return reader.read();
}

// The file counterpart of decodeBytes, with the same orientation handling; a missing or
// undecodable file also gives a null image.
QImage decodeFile(const QString &path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

// Treats a missing key and a stored null alike, as empty text; other values go through textForm,
// so a field need not be a string.
QString textOrEmpty(const CloudMap &record, const char *key) {
    const CloudValue *v = record.find(QString::fromLatin1(key));
    return v && !v->isNull() ? avatar_text::textForm(*v) : QString();
}

} // namespace

QString AvatarTile::key() const { return textOrEmpty(*record, "id"); }

// Roles: 0 is the key, 1 the name, 2 the picture address, and every other number falls to the
// "current" flag. Texts are read from the shared record at call time, so a name written into that
// record by the detail page is what the next call returns.
QVariant AvatarTile::value(int role) const {
    switch (role) {
    case 0: return key();
    case 1: {
        const CloudValue *name = record->find(QStringLiteral("name"));
        return name && !name->isNull() ? avatar_text::textForm(*name) : QStringLiteral("Unknown");
    }
    case 2: return textOrEmpty(*record, "imageUrl");
    default: return current;
    }
}

AvatarsViewController::AvatarsViewController(QObject *parent) : QObject(parent) {}

AvatarsViewController::~AvatarsViewController() = default;

// Id128 gives 32 lowercase hex digits without braces or hyphens, so the id can be used as it is in
// document paths and file names.
QString AvatarsViewController::newAvatarId() { return QUuid::createUuid().toString(QUuid::Id128); }

// Brings the longer side to exactly 512 pixels and keeps the proportions, which also enlarges
// small pictures: 1024x768 becomes 512x384, and 100x50 becomes 512x256. A square takes the height
// branch, with the same result either way. A null image is handed back untouched.
QImage AvatarsViewController::scaledForAvatar(const QImage &image) {
    if (image.isNull()) return image;
    if (image.height() < image.width()) return image.scaledToWidth(512, Qt::SmoothTransformation);
    return image.scaledToHeight(512, Qt::SmoothTransformation);
}

// " Blue-Fox " becomes "blue fox": outer spaces go, hyphens turn into spaces, and the rest is
// lowercased.
QString AvatarsViewController::nameLowerOf(const QString &avatarId) { return avatarId.trimmed().replace(u'-', u' ').toLower(); }

// Builds on nameLowerOf, so spaces and hyphens both end up as hyphens: "Blue Fox" gives
// "blue-fox".
QString AvatarsViewController::slugOf(const QString &avatarId) { return nameLowerOf(avatarId).replace(u' ', u'-'); }

void AvatarsViewController::load() { platform::fireAndForget(_loadAvatars(), QStringLiteral("[avatars] load")); }

void AvatarsViewController::selectAvatar(int index) {
    platform::fireAndForget(_selectAvatar(index), QStringLiteral("[avatars] select"));
}

void AvatarsViewController::showCreateAvatarDialog() {
    // Cleared before the dialog opens, so a picture picked in an earlier dialog cannot end up on a
    // new avatar.
    _chosenPicture.reset();
    CreateAvatarDialogController::show(this);
}

void AvatarsViewController::openAvatarDetail(int index) {
    if (index < 0 || index >= _records.size()) return;
    // The detail page receives the list's own record; its stored changes re-read the list.
    QPointer self(this);
    // The detail page may call this after the controller is gone, hence the guarded pointer
    // instead of a bare this. One callback serves both update and deletion, since a fresh read
    // covers either.
    auto reload = [self] {
        if (self) self->load();
    };
    AvatarDetailController::open(_records.at(index), reload, reload);
}

// Rebuilds the tiles before emitting, so listeners that react to the signal already see the moved
// mark.
void AvatarsViewController::setCurrent(std::optional<QString> id) {
    _currentAvatarId = std::move(id);
    rebuildTiles();
    emit changed();
}

void AvatarsViewController::rebuildTiles() {
    std::vector<AvatarTile> tiles;
    tiles.reserve(static_cast<size_t>(_records.size()));
    for (const auto &record : _records) {
        AvatarTile tile{record, false};
        // Ids are compared in their text form. With no current id, no tile is marked.
        tile.current = _currentAvatarId && tile.key() == *_currentAvatarId;
        tiles.push_back(std::move(tile));
    }
    _tiles.replaceAll(std::move(tiles));
}

// Reads may overlap, so they are counted rather than flagged. With two running, the first to
// finish lowers the count to 1 and _loading stays true; the second brings it to 0 and clears it.
// Whichever finishes last decides the list. A failed read leaves the earlier records and current
// id in place.
QCoro::Task<> AvatarsViewController::_loadAvatars() {
    QPointer self(this);
    ++_readsRunning;
    _loading = true;
    emit changed();
    std::optional<AvatarListReader::AvatarList> list;
    QString failure;
    try {
        auto reading = AvatarListReader::_loadAvatars();
        list = co_await std::move(reading);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // Must come before any field is touched, including the counter: the controller may have been
    // destroyed during the read.
    if (!self) co_return;
    --_readsRunning;
    if (list) {
        _records.clear();
        // Each read makes new maps instead of refilling the old ones. A detail page opened earlier
        // holds its record through the shared pointer and keeps editing that older map.
        for (CloudMap &row : list->rows) _records << std::make_shared<CloudMap>(std::move(row));
        _currentAvatarId = list->currentAvatarId;
        rebuildTiles();
    } else if (_active) {
        showErrorToast(QStringLiteral("Error loading avatars: ") + failure);
    }
    _loading = _readsRunning > 0;
    emit changed();
}

// Marks the avatar as current at once and saves afterwards; if the save fails, the mark goes back
// to the previous avatar.
QCoro::Task<> AvatarsViewController::_selectAvatar(int index) {
    if (index < 0 || index >= _records.size()) {
        showErrorToast(QStringLiteral("Invalid avatar selection"));
        co_return;
    }
    const CloudMap record = *_records.at(index);
    const QString id = textOrEmpty(record, "id");
    if (id.isEmpty()) {
        showErrorToast(QStringLiteral("Avatar ID is missing"));
        co_return;
    }
    QPointer self(this);
    // Taken before setCurrent overwrites it, as this is the value the failure path restores.
    const std::optional<QString> previous = _currentAvatarId;
    setCurrent(id);
    try {
        // Only the presence of the keys is checked. A name stored as null passes and reaches the
        // option as empty text; a missing description is accepted too.
        for (const char *key : {"id", "name", "imageUrl"})
            if (!record.contains(QString::fromLatin1(key))) throw AvatarFlowError(QStringLiteral("Selected avatar is missing required fields"));
        AvatarOption option{id, textOrEmpty(record, "name"), textOrEmpty(record, "imageUrl"), textOrEmpty(record, "description")};
        auto switching = CurrentAvatarService::switchTo(std::move(option));
        const bool switched = co_await std::move(switching);
        // A refusal reported as false joins the thrown errors here, so both get the same rollback,
        // toast and re-read.
        if (!switched) throw AvatarFlowError(QStringLiteral("Could not save the selected avatar"));
        if (self && _active) showSuccessToast(QStringLiteral("Avatar selected successfully"));
    } catch (...) {
        const QString description = describe(std::current_exception());
        qDebug().noquote() << QStringLiteral("Error in _selectAvatar: ") + description;
        if (!self) co_return;
        setCurrent(previous);
        if (_active) showErrorToast(QStringLiteral("Error selecting avatar: ") + description);
        // A handler cannot contain co_await, so the re-read is started on its own. It replaces the
        // restored mark with the current id the reader returns.
        load();
    }
}

QCoro::Task<bool> AvatarsViewController::_createAvatarWithUrl(QString name, QString description, std::optional<QString> generatedUrl) {
    if (generatedUrl) {
        auto creating = _createAvatarFromUrl(std::move(name), std::move(description), *generatedUrl);
        co_return co_await std::move(creating);
    }
    auto creating = _createAvatar(std::move(name), std::move(description));
    co_return co_await std::move(creating);
}

// The picked picture is only checked for presence here; createFrom reads it again after the name
// check.
QCoro::Task<bool> AvatarsViewController::_createAvatar(QString name, QString description) {
    if (!_chosenPicture) {
        showErrorToast(QStringLiteral("Please select an image for your avatar."));
        co_return false;
    }
    auto creating = createFrom(std::move(name), std::move(description), std::nullopt);
    co_return co_await std::move(creating);
}

QCoro::Task<bool> AvatarsViewController::_createAvatarFromUrl(QString name, QString description, QString url) {
    auto creating = createFrom(std::move(name), std::move(description), std::move(url));
    co_return co_await std::move(creating);
}

// Without a url the picture comes from _chosenPicture. A true result means the documents were
// written, even if the switch to the new avatar was then refused. Most failures are thrown and
// turned into one toast at the end; an undecodable picked file and a refused reservation return
// false directly.
QCoro::Task<bool> AvatarsViewController::createFrom(QString name, QString description, std::optional<QString> url) {
    QPointer self(this);
    const QString avatarId = newAvatarId();
    QString tempPath;
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) throw AvatarFlowError(SignInFirst, AvatarFlowError::Kind::badState);

        auto checking = ApiService().validateAvatarName(name);
        const Json answer = co_await std::move(checking);
        // The account may change while the server answers. Going on would store the avatar under
        // the uid captured at the start, so the flow stops; _createAvatarDocuments repeats the
        // check just before writing.
        if (SignedInUser::uid() != uid) throw AvatarFlowError(SessionChanged, AvatarFlowError::Kind::badState);
        if (!json::isTrue(json::member(answer, "available"))) {
            const QString message = json::string(answer, "message");
            throw AvatarFlowError(message.isEmpty() ? QStringLiteral("Invalid display name.") : message);
        }
        const Json *accepted = json::member(answer, "name");
        if (!accepted || !accepted->is_string()) throw AvatarFlowError(QStringLiteral("The server did not return the avatar's name."));
        // The name as the server returned it is stored and shown from here on, not the text that
        // was typed.
        const QString storedName = QString::fromStdString(accepted->get<std::string>());

        QImage picture;
        if (url) {
            auto downloading = platform::net::get(QUrl(*url));
            const platform::net::Response response = co_await std::move(downloading);
            if (response.status != 200)
                throw AvatarFlowError(QStringLiteral("Failed to download image: HTTP ") + QString::number(response.status));
            picture = decodeBytes(response.body);
            if (picture.isNull()) throw AvatarFlowError(QStringLiteral("Failed to decode downloaded image"));
        } else {
            // This branch reads a field after an await, so the controller must still exist. The
            // picked path may also have been reset by a newly opened dialog, which gives a null
            // image and the toast below.
            if (!self) co_return false;
            picture = _chosenPicture ? decodeFile(*_chosenPicture) : QImage();
            if (picture.isNull()) {
                showErrorToast(QStringLiteral("Failed to decode image. Please select a valid image."));
                co_return false;
            }
        }

        QByteArray jpeg;
        {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            // JPEG has no transparency, so the picture is converted to an opaque format before it
            // is encoded.
            scaledForAvatar(picture).convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 85);
        }
        tempPath = privateTempFolder() + u'/' + avatarId + u'-' + QString::number(platform::now().millis()) + QStringLiteral(".jpg");
        {
            // The inner scope closes the file, which flushes it to disk before the upload reads it
            // by path.
            QFile file(tempPath);
            if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size()) throw AvatarFlowError(QStringLiteral("Could not write the picture."));
        }

        // Reserves the encoded size, not the size of the source picture, and does so before
        // anything is uploaded. Without a grant the prepared file is removed and creation ends
        // with no toast from here.
        auto reserving = StorageAccounting::reserve(jpeg.size());
        std::optional<StorageGrant> grant = co_await std::move(reserving);
        if (!grant) {
            QFile::remove(tempPath);
            co_return false;
        }

        QString imageUrl;
        try {
            platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance();
            if (!project) throw std::runtime_error("the cloud storage is not open");
            const QString objectPath = QStringLiteral("avatars/%1/%2.jpg").arg(uid).arg(platform::now().millis());
            const auto ref = project->storage().ref(objectPath);
            const auto task = ref.putFile(tempPath, platform::cloud::SettableMetadata{QStringLiteral("image/jpeg"), std::nullopt, {}});
            auto settling = StorageAccounting::settle(task, ref, QStringLiteral("image"), *grant);
            co_await std::move(settling);
            // The end of settling is not taken as success: the task's own state decides, and only
            // then is the download address requested.
            if (task->state() != platform::cloud::UploadTask::State::Success)
                throw std::runtime_error(("Upload failed with state: " + task->stateName()).toStdString());
            auto addressing = ref.getDownloadURL();
            imageUrl = co_await std::move(addressing);
            QFile::remove(tempPath);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[avatars] picture upload failed:" << e.what();
            QFile::remove(tempPath);
            // Upload errors are wrapped so the final toast names the failed step. The temporary
            // file is already gone by then, as it is on the success path.
            throw AvatarFlowError(QStringLiteral("Failed to upload image to Firebase Storage: ") + QString::fromUtf8(e.what()));
        }

        // One timestamp serves both fields in both documents, so a new avatar has equal createdAt
        // and updatedAt values.
        const platform::Timestamp created = platform::now();
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) throw std::runtime_error("the cloud database is not open");
        auto readingUser = db->doc(QStringLiteral("users/") + uid).get();
        const auto user = co_await std::move(readingUser);
        const CloudMap profile = user.data().value(QStringLiteral("profile")).toMap();
        const CloudValue *fullName = profile.find(QStringLiteral("full_name"));
        const CloudValue *profileImage = profile.find(QStringLiteral("profile_image"));
        CloudMap copy{{QStringLiteral("name"), storedName},
                      {QStringLiteral("imageUrl"), imageUrl},
                      {QStringLiteral("description"), description},
                      {QStringLiteral("createdAt"), created},
                      {QStringLiteral("updatedAt"), created},
                      {QStringLiteral("userId"), uid}};
        // Duplicated before "creator" is added, so that block appears only in the global document
        // and not in the owner's copy.
        CloudMap global = copy;
        global.insert(QStringLiteral("creator"),
                      CloudMap{{QStringLiteral("userId"), uid},
                               {QStringLiteral("name"), fullName && !fullName->isNull() ? avatar_text::textForm(*fullName) : QStringLiteral("Unknown User")},
                               {QStringLiteral("profileImage"), profileImage && !profileImage->isNull() ? avatar_text::textForm(*profileImage) : QString()}});
        auto writing = _createAvatarDocuments(avatarId, uid, std::move(global), std::move(copy));
        co_await std::move(writing);

        // The avatar already exists at this point, so the result is true even though the list and
        // the switch are skipped.
        if (!self) co_return true;
        auto rereading = _loadAvatars();
        co_await std::move(rereading);
        AvatarOption option{avatarId, storedName, imageUrl, description};
        auto switching = CurrentAvatarService::switchTo(option);
        const bool switched = co_await std::move(switching);
        if (!self || !_active) co_return true;
        // When the switch is refused, the current id from the re-read stays, and the toast below
        // tells the person to select the avatar by hand.
        if (switched) _currentAvatarId = avatarId;
        const bool listed = std::any_of(_records.begin(), _records.end(),
                                        [&](const auto &r) { return textOrEmpty(*r, "id") == avatarId; });
        // The re-read may have failed or not yet contain the new avatar; a row built from the
        // option then stands in, so it is visible right away.
        if (!listed) _records << std::make_shared<CloudMap>(CloudMap::fromJson(option.toCurrentAvatarMap()));
        rebuildTiles();
        emit changed();
        if (switched) showSuccessToast(QStringLiteral("Avatar '") + storedName + QStringLiteral("' created successfully!"));
        else showSuccessToast(QStringLiteral("Avatar created. Select it from My Avatars to try switching again."));
        co_return true;
    } catch (...) {
        const QString failure = describe(std::current_exception());
        qDebug().noquote() << QStringLiteral("Error creating avatar: ") + failure;
        if (self && _active) showErrorToast(QStringLiteral("Error creating avatar: ") + failure);
        co_return false;
    }
}

// Writes both documents in one transaction, so neither copy is left without the other.
QCoro::Task<> AvatarsViewController::_createAvatarDocuments(QString avatarId, QString uid, CloudMap global, CloudMap copy) {
    if (SignedInUser::uid() != uid) throw AvatarFlowError(SessionChanged, AvatarFlowError::Kind::badState);
    for (CloudMap *fields : {&global, &copy}) {
        fields->insert(QStringLiteral("id"), avatarId);
        // Both values derive from the id, not the display name. An id from newAvatarId is
        // lowercase hex without spaces or hyphens, so nameLower and slug come out equal to it.
        fields->insert(QStringLiteral("nameLower"), nameLowerOf(avatarId));
        fields->insert(QStringLiteral("slug"), slugOf(avatarId));
    }
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db) throw std::runtime_error("the cloud database is not open");
    const auto globalRef = db->doc(QStringLiteral("avatars/") + avatarId);
    const auto copyRef = db->doc(QStringLiteral("users/%1/avatars/%2").arg(uid, avatarId));
    // Everything is captured by value, so the handler does not depend on this function's locals.
    // Both reads come before the first write.
    auto handler = [globalRef, copyRef, global, copy](platform::cloud::Transaction &tx) -> QCoro::Task<bool> {
        const auto shared = co_await tx.get(globalRef);
        const auto own = co_await tx.get(copyRef);
        // An existing document in either place is enough to refuse. Throwing here skips both
        // writes, so an avatar that already has this id is not overwritten.
        if (shared.exists() || own.exists()) throw AvatarFlowError(QStringLiteral("Unable to allocate an avatar ID. Please retry."));
        tx.set(globalRef, global);
        tx.set(copyRef, copy);
        co_return true;
    };
    auto running = db->runTransaction(std::move(handler));
    co_await std::move(running);
}

} // namespace qh
