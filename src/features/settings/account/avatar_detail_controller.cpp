/*
 * Backs a page that shows and edits one avatar. The constructor fills the fields from a shared
 * record, then background reads refresh lists, cover and privacy from two stored copies, one under
 * the user and one at top level. Text, picture and cover edits stay in members until a save
 * uploads the files, updates both copies and closes the page; privacy, automation and deletion act
 * separately. Work runs in coroutines that can outlive the controller, so they reach it through a
 * QPointer and use _active to tell whether the page is still open. changed() announces new state,
 * and the busy flags hold back repeated requests.
 */
#include "features/settings/account/avatar_detail_controller.h"

#include <QDebug>
#include <QFile>
#include <QBuffer>
#include <QDesktopServices>
#include <QUrlQuery>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QPointer>
#include <QUrl>

#include "base/api/quarnhold_api_service.h"
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "base/http/api_client.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "features/settings/account/create_avatar_dialog_controller.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "features/avatar_setup/avatar_look_sheet.h"
#include "services/avatar/avatar_cover.h"
#include "services/avatar/avatar_list_field.h"
#include "services/avatar/avatar_privacy.h"
#include "services/avatar/avatar_text.h"
#include "services/storage/storage_accounting.h"
#include "widgets/dialogs/image_popup.h"
#include "kit/controls/custom_toast.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

// Both confirmation dialogs load this one component and differ only in the title, message and
// confirmText they pass.
const QString ConfirmSource = QStringLiteral("qrc:/Quarnhold/features/settings/account/AvatarConfirmDialog.qml");

// A failure whose description is "Exception: " and the message.
class DetailError : public std::runtime_error {
public:
    // The prefix becomes part of what(), so a toast in _saveChanges reads "Error saving:
    // Exception: Not authenticated". toStdString() writes UTF-8, which the handlers turn back with
    // fromUtf8.
    explicit DetailError(const QString &message) : std::runtime_error(("Exception: " + message).toStdString()) {}
};

// The refused quota: the save ends without a message of its own.
class StorageFull : public std::runtime_error {
public:
    // _saveChanges catches this type ahead of std::exception, so the text here does not reach a
    // toast.
    StorageFull() : std::runtime_error("storage full") {}
};

// A missing key and a stored null both come back as an empty string, so callers cannot tell them
// apart and need no null check.
QString textOf(const CloudMap &record, const char *key) {
    const CloudValue *v = record.find(QString::fromLatin1(key));
    return v && !v->isNull() ? avatar_text::textForm(*v) : QString();
}

// The name is taken by value because the coroutine suspends while the dialog is open, and the
// caller's string may be gone by then.
QCoro::Task<bool> askToDisableAutomation(QString name) {
    auto asking = platform::Navigator::instance().showDialog(
        QUrl(ConfirmSource),
        {{QStringLiteral("title"), QStringLiteral("Disable automation?")},
         {QStringLiteral("message"), QStringLiteral("Disable automated content creation for ") + name
                                         + QStringLiteral("? Your social profile is retained — re-enable any time.")},
         {QStringLiteral("confirmText"), QStringLiteral("Disable")}});
    const QVariant answer = co_await std::move(asking);
    // Only a real boolean true counts as consent. Without the type check a non-empty text answer
    // could convert to true, and a dismissed dialog's invalid answer must mean no.
    co_return answer.typeId() == QMetaType::Bool && answer.toBool();
}

void snackbar(const QString &text, std::chrono::milliseconds duration = std::chrono::seconds(4)) {
    platform::Message m;
    m.kind = QStringLiteral("snackbar");
    m.text = text;
    m.duration = duration;
    platform::Navigator::instance().snackbar().show(std::move(m));
}

// Yields the bare host for text a person reads, without scheme or port; adsPage() builds its link
// from the full origin instead.
QString websiteHost() { return QUrl(EnvConfig::websiteOrigin()).host(); }

// A removed sample's stored object goes too, when it is one of this person's own samples.
QCoro::Task<> deleteOwnVoiceSample(QString uid, QString url) {
    try {
        platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance();
        if (!project || url.isEmpty()) co_return;
        const platform::cloud::StorageReference ref = project->storage().refFromURL(url);
        // The closing slash is part of the test: without it, user "ab" would also match the folder
        // of user "abc".
        const QString folder = QStringLiteral("voice_samples/") + uid + QLatin1Char('/');
        // A path with ".." is refused too, since matching the beginning says nothing about where
        // such a path leads.
        if (!ref.fullPath().startsWith(folder) || ref.fullPath().contains(QStringLiteral(".."))) co_return;
        auto deleting = ref.deleteObject();
        co_await std::move(deleting);
        // Reached only when the deletion succeeded; a failed one throws past this line, so the
        // accounting is not told of space that is still in use.
        StorageAccounting::released(ref.fullPath());
    } catch (const std::exception &e) {
        // The save has already updated the documents by the time this runs, so a leftover object
        // is logged and not shown as a failed save.
        qDebug().noquote() << QStringLiteral("[avatar] could not delete the removed voice sample: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<bool> askToDelete() {
    auto asking = platform::Navigator::instance().showDialog(
        QUrl(ConfirmSource),
        {{QStringLiteral("title"), QStringLiteral("Confirm Delete")},
         {QStringLiteral("message"), QStringLiteral("Are you sure you want to delete this avatar? This action cannot be undone.")},
         {QStringLiteral("confirmText"), QStringLiteral("Delete")}});
    const QVariant answer = co_await std::move(asking);
    co_return answer.typeId() == QMetaType::Bool && answer.toBool();
}

} // namespace

// The record is shared, not copied: a rename or privacy change written into it later is seen by
// whoever else holds the same pointer.
AvatarDetailController::AvatarDetailController(std::shared_ptr<CloudMap> avatar, std::function<void()> onUpdated,
                                               std::function<void()> onDeleted, QObject *parent)
    : QObject(parent), _avatar(std::move(avatar)), _onUpdated(std::move(onUpdated)), _onDeleted(std::move(onDeleted)) {
    // An empty record replaces a null one, so the other methods can dereference _avatar without
    // checking.
    if (!_avatar) _avatar = std::make_shared<CloudMap>();
    // Document paths and requests use this id. When it is empty, _loadSavedLists returns early and
    // the page keeps what the record held.
    _originalAvatarId = textOf(*_avatar, "id");
    _name = textOf(*_avatar, "name");
    _description = textOf(*_avatar, "description");
    _creativeBrief = textOf(*_avatar, "creative_brief");
    _shownPictureUrl = textOf(*_avatar, "imageUrl");
    // Only the opened record is at hand here; _applySavedLists asks again with both stored copies
    // once they have been read.
    _savedCoverUrl = AvatarCover::savedCoverUrl(_avatar.get(), nullptr).value_or(QString());
    // Pickers, dialogs and the browser are called through function members, so they can be swapped
    // without changing the flows that use them.
    _picker = [] { return ImagePopup::showImageBottomSheet(ImagePickPurpose::picture); };
    _coverPicker = [] { return ImagePopup::showImageBottomSheet(ImagePickPurpose::cover); };
    _confirmDelete = askToDelete;
    _askLook = [](bool hasPicture) { return AvatarLookSheet::show(hasPicture); };
    _private = AvatarPrivacy::isPrivateProfile(_avatar.get());
    const QString contextField = QString::fromLatin1(AvatarListField::ContextImages);
    const QString profilesField = QString::fromLatin1(AvatarListField::InspirationProfiles);
    _contextImages = AvatarListField::imageMaps(AvatarListField::savedList(_avatar.get(), nullptr, contextField));
    _inspirationProfiles = AvatarListField::profileLinks(AvatarListField::savedList(_avatar.get(), nullptr, profilesField));
    if (const CloudValue *handles = _avatar->find(QStringLiteral("socialHandles")); handles && handles->isMap())
        _socialHandles = handles->toMap();
    const CloudValue *voice = _avatar->find(QStringLiteral("voice_sample"));
    // Anything but a string under voice_sample opens the panel without a stored sample. The panel
    // is a child of the controller and is destroyed with it, which is why _saveChanges checks the
    // controller before using the panel after an await.
    _voicePanel = new VoiceSampleRecorderWidgetState(
        voice && voice->type() == CloudValue::Type::String ? std::optional<QString>(voice->toString()) : std::nullopt, this);
    // The panel is inactive while the page saves or deletes.
    connect(this, &AvatarDetailController::changed, _voicePanel, [this] { _voicePanel->setDisabled(_saving); });
    const CloudValue automation = _avatar->value(QStringLiteral("isAutomationEnabled"));
    // Only a stored boolean true switches this on; a missing field or a text such as "true" leaves
    // it off.
    _automationEnabled = automation.type() == CloudValue::Type::Bool && automation.toBool();
    _confirmDisable = askToDisableAutomation;
    _openBrowser = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    // Started last because these coroutines run at once up to their first suspension, and they
    // read members such as _originalAvatarId that must already be set.
    platform::fireAndForget(_loadSavedLists(), QStringLiteral("[avatar] saved lists"));
    platform::fireAndForget(_checkPrivateProfileSupported(), QStringLiteral("[avatar] private profile"));
}

QVariantMap AvatarDetailController::socialHandles() const {
    // The map goes through JSON text to become plain variants, since CloudMap and QVariantMap
    // share no direct conversion here. contextImageMaps() does the same for each image.
    const Json json = _socialHandles.toJson();
    return QJsonDocument::fromJson(QByteArray::fromStdString(json.dump())).toVariant().toMap();
}

QVariantList AvatarDetailController::contextImageMaps() const {
    QVariantList maps;
    for (const CloudMap &image : _contextImages)
        maps << QJsonDocument::fromJson(QByteArray::fromStdString(image.toJson().dump())).toVariant().toMap();
    return maps;
}

// Reads the record rather than the edited _name, so the automation dialog and request carry the
// saved name even while a new one is being typed.
QString AvatarDetailController::recordName() const { return textOf(*_avatar, "name"); }

void AvatarDetailController::listChanged() {
    // A count, not a flag, lets a running read notice an edit: if it started at 2 and finds 3 on
    // return, _applySavedLists drops the lists it read.
    ++_listEditCount;
    if (_onUpdated) _onUpdated();
}

// Merges up to two stored copies into the page; either pointer may be null. Precedence differs by
// field: social handles prefer the user's own copy, while privacy and cover prefer the global one.
void AvatarDetailController::_applySavedLists(const CloudMap *ownedData, const CloudMap *globalData, int editCountAtStart) {
    const CloudValue *handles = nullptr;
    for (const CloudMap *copy : {ownedData, globalData})
        if (!handles && copy) handles = copy->find(QStringLiteral("socialHandles"));
    // With neither copy found, the privacy flag and cover taken from the opened record stay as
    // they are.
    const bool either = ownedData || globalData;
    // While a privacy change is being saved, _private already holds the new value, and a read
    // begun earlier would put the old one back.
    if (either && !_privacySaving) _private = AvatarPrivacy::isPrivateProfile(globalData ? globalData : ownedData);
    // A cover picked or removed but not yet saved must survive a late read, otherwise the person's
    // choice would vanish from the page.
    if (either && !_pickedCover && !_coverRemoved) {
        _savedCoverUrl = AvatarCover::savedCoverUrl(globalData, ownedData).value_or(QString());
        // The framing goes with the copy whose cover is shown: the global one first.
        const CloudValue *framing = nullptr;
        for (const CloudMap *copy : {globalData, ownedData})
            if (!framing && copy && AvatarCover::savedCoverUrl(copy, nullptr)) framing = copy->find(QStringLiteral("coverPosition"));
        // A position that is absent or cannot be parsed becomes the fallback framing, so the
        // previous cover's framing is not carried over to this one.
        _savedCoverPosition = CoverPosition::parse(framing).value_or(CoverPosition::fallback());
    }
    // A panel that wrote meanwhile shows its own newer list.
    if (_listEditCount == editCountAtStart) {
        _contextImages = AvatarListField::imageMaps(
            AvatarListField::savedList(ownedData, globalData, QString::fromLatin1(AvatarListField::ContextImages)));
        _inspirationProfiles = AvatarListField::profileLinks(
            AvatarListField::savedList(ownedData, globalData, QString::fromLatin1(AvatarListField::InspirationProfiles)));
    }
    // When no copy has usable handles, those from the opened record remain.
    if (handles && handles->isMap()) _socialHandles = handles->toMap();
    emit changed();
}

QCoro::Task<> AvatarDetailController::_loadSavedLists() {
    const QString uid = SignedInUser::uid();
    platform::cloud::CloudDb *db = AppCloud::db();
    // A slash in the id would add segments to the document path and address something other than
    // this avatar, so such an id is not looked up.
    if (uid.isEmpty() || !db || _originalAvatarId.isEmpty() || _originalAvatarId.contains(u'/')) co_return;
    QPointer self(this);
    // Taken before the reads start; taken after them, it could not reveal an edit made while they
    // were under way.
    const int editCount = _listEditCount;
    try {
        // Both reads start before either is awaited.
        auto owned = db->doc(QStringLiteral("users/%1/avatars/%2").arg(uid, _originalAvatarId)).get();
        auto global = db->doc(QStringLiteral("avatars/") + _originalAvatarId).get();
        const platform::cloud::DocumentSnapshot ownedSnap = co_await std::move(owned);
        const platform::cloud::DocumentSnapshot globalSnap = co_await std::move(global);
        // Tested after both awaits because the page can close during either one. _active matters
        // as well as self, since a closed page's controller lives on until its deferred deletion.
        if (!self || !_active) co_return;
        // The pointers lead into the two local snapshots and are valid only for this call. A
        // document that does not exist is passed as null.
        _applySavedLists(ownedSnap.exists() ? &ownedSnap.data() : nullptr, globalSnap.exists() ? &globalSnap.data() : nullptr,
                         editCount);
    } catch (const std::exception &e) {
        // A failed refresh leaves the values from the constructor on the page, so it is logged
        // without a toast.
        qDebug().noquote() << QStringLiteral("Could not refresh avatar lists: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> AvatarDetailController::_checkPrivateProfileSupported() {
    QPointer self(this);
    auto asking = AvatarPrivacy::privateProfileSupported();
    const bool supported = co_await std::move(asking);
    // A negative answer changes nothing and emits nothing; the option appears only after a
    // positive one.
    if (!self || !_active || !supported) co_return;
    _privateSupported = true;
    emit changed();
}

void AvatarDetailController::setPrivateProfile(bool value) {
    platform::fireAndForget(_setPrivateProfile(value), QStringLiteral("[avatar] private profile"));
}

QCoro::Task<> AvatarDetailController::_setPrivateProfile(bool value) {
    const QString uid = SignedInUser::uid();
    // A second change made while one is being saved is ignored, which keeps "before" a value the
    // server really had when the running change began.
    if (uid.isEmpty() || _privacySaving) co_return;
    QPointer self(this);
    // The page may close while this waits: nothing after an await reads the controller unguarded.
    const std::shared_ptr<CloudMap> avatar = _avatar;
    const std::function<void()> onUpdated = _onUpdated;
    const QString avatarId = _originalAvatarId;
    const bool before = _private;
    // The new value shows at once, before the server has accepted it; the outer handler restores
    // the old one if the shared copy cannot be updated.
    _private = value;
    _privacySaving = true;
    emit changed();
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        // Thrown inside the try so that a database that is not open takes the same roll-back path
        // as a failed write.
        if (!db) throw std::runtime_error("the cloud database is not open");
        // The dotted key names one entry inside profileSettings, so the other settings are not
        // part of the write.
        const CloudMap fields{{QStringLiteral("profileSettings.privateProfile"), value}, {QStringLiteral("updatedAt"), CloudValue::serverTimestamp()}};
        auto shared = db->doc(QStringLiteral("avatars/") + avatarId).update(fields);
        co_await std::move(shared);
        // The shared copy decides the outcome. Once it is updated, a failure on the user's own
        // copy is only logged, and the switch keeps its new position.
        try {
            auto own = db->doc(QStringLiteral("users/%1/avatars/%2").arg(uid, avatarId)).update(fields);
            co_await std::move(own);
        } catch (const std::exception &e) {
            qDebug().noquote() << QStringLiteral("Could not update the avatar copy: ") + QString::fromUtf8(e.what());
        }
        // settings is a separate copy of the nested map, so the change has to be inserted back
        // into the record; the other settings are carried along.
        CloudMap settings = avatar->value(QStringLiteral("profileSettings")).toMap();
        settings.insert(QStringLiteral("privateProfile"), value);
        avatar->insert(QStringLiteral("profileSettings"), settings);
        if (onUpdated) onUpdated();
    } catch (const std::exception &e) {
        if (self && _active) {
            _private = before;
            showErrorToast(QStringLiteral("Could not save: ") + QString::fromUtf8(e.what()));
        }
    }
    if (self && _active) {
        _privacySaving = false;
        emit changed();
    }
}

AvatarDetailController::~AvatarDetailController() {
    // A drawing still remembered when the page goes is cleaned up on the server.
    stopListening();
    // A drawing that ended with a picture or a failure, or that timed out, has already cleared
    // this id, so it is not cleaned up again here.
    if (_executionId)
        platform::fireAndForget(CreateAvatarDialogController::cleanupGenerationProcess(*_executionId), QStringLiteral("[avatar] cleanup"));
}

void AvatarDetailController::open(std::shared_ptr<CloudMap> avatar, std::function<void()> onUpdated, std::function<void()> onDeleted) {
    // Created without a parent: the keep coroutine below is what frees it, after the pushed page
    // has ended.
    auto *controller = new AvatarDetailController(std::move(avatar), std::move(onUpdated), std::move(onDeleted));
    QPointer guard(controller);
    auto pushed = platform::Navigator::instance().push(QStringLiteral("/avatar-detail"),
                                                        QVariantMap{{QStringLiteral("controller"), QVariant::fromValue<QObject *>(controller)}});
    // The page's state goes with the page, however it closes.
    auto keep = [](QCoro::Task<QVariant> pushed, QPointer<AvatarDetailController> controller) -> QCoro::Task<> {
        // Everything arrives as parameters because they are stored in the coroutine's frame.
        // Captures would belong to the lambda object, which is gone once open() returns.
        co_await std::move(pushed);
        if (controller) {
            // Cleared before the deferred deletion, so a coroutine that resumes in between, while
            // its QPointer is still set, sees that the page is closed.
            controller->_active = false;
            controller->deleteLater();
        }
    };
    platform::fireAndForget(keep(std::move(pushed), guard), QStringLiteral("[avatar] detail page"));
}

QString AvatarDetailController::title() const {
    // Taken from the record, so the heading does not follow typing and changes only after a rename
    // has been accepted.
    const QString name = textOf(*_avatar, "name");
    return name.isEmpty() ? QStringLiteral("Avatar Details") : name;
}

void AvatarDetailController::setDisplayName(const QString &text) {
    // Typing is ignored during a save because _saveChanges puts the name returned by the server
    // into _name. The comparison uses the uncut text, so over-long input emits changed() even when
    // the shortened name stays the same.
    if (_saving || _name == text) return;
    _name = text.left(NameLimit);
    emit changed();
}

void AvatarDetailController::setDescription(const QString &text) {
    if (_description == text) return;
    _description = text;
    emit changed();
}

void AvatarDetailController::setCreativeBrief(const QString &text) {
    if (_creativeBrief == text) return;
    _creativeBrief = text.left(BriefLimit);
    emit changed();
}

// A drawn picture comes before a picked one, and both before the saved address. Picking clears the
// drawn one and drawing clears the picked one, so the latest choice is shown; after a removal the
// result is empty.
QString AvatarDetailController::shownPicture() const {
    if (_generatedUrl) return *_generatedUrl;
    if (_pickedPicture) return QUrl::fromLocalFile(*_pickedPicture).toString();
    return _shownPictureUrl;
}

void AvatarDetailController::pickImage() { platform::fireAndForget(_pickImage(), QStringLiteral("[avatar] pick")); }

QCoro::Task<> AvatarDetailController::_pickImage() {
    QPointer self(this);
    try {
        auto picking = _picker();
        const std::optional<QString> path = co_await std::move(picking);
        // No path means that nothing was chosen, and the picture already shown stays.
        if (!self || !path) co_return;
        _pickedPicture = *path;
        // Dropping the drawn picture makes the next save upload the picked file instead of
        // downloading the drawing.
        _generatedUrl.reset();
        _shownPictureUrl.clear();
        _pictureRemoved = false;
        emit changed();
    } catch (const std::exception &e) {
        if (self && _active) showErrorToast(QStringLiteral("Error picking image: ") + QString::fromUtf8(e.what()));
    }
}

void AvatarDetailController::removePicture() {
    _pickedPicture.reset();
    _generatedUrl.reset();
    _shownPictureUrl.clear();
    // The cleared members alone would look like an avatar without a new choice. This flag tells a
    // save to blank the stored address and keeps a drawing from using the record's old picture as
    // its reference.
    _pictureRemoved = true;
    emit changed();
}

QRectF AvatarDetailController::coverFrame(qreal pictureWidth, qreal pictureHeight, qreal boxWidth, qreal boxHeight) const {
    return shownCoverPosition().frame(QSizeF(pictureWidth, pictureHeight), QSizeF(boxWidth, boxHeight));
}

QString AvatarDetailController::shownCover() const {
    if (_pickedCover) return QUrl::fromLocalFile(*_pickedCover).toString();
    return _savedCoverUrl;
}

void AvatarDetailController::pickCoverImage() {
    // A running save copied the cover choice when it began, so a picture picked now would not be
    // part of it.
    if (_saving) return;
    platform::fireAndForget(_pickCoverImage(), QStringLiteral("[avatar] pick cover"));
}

QCoro::Task<> AvatarDetailController::_pickCoverImage() {
    QPointer self(this);
    try {
        auto picking = _coverPicker();
        const std::optional<QString> path = co_await std::move(picking);
        if (!self || !path) co_return;
        _pickedCover = *path;
        // A new pick cancels an earlier removal; otherwise the save would pass on both the removal
        // and the new address.
        _coverRemoved = false;
        emit changed();
    } catch (const std::exception &e) {
        if (self && _active) showErrorToast(QStringLiteral("Error picking cover image: ") + QString::fromUtf8(e.what()));
    }
}

void AvatarDetailController::removeCover() {
    _pickedCover.reset();
    _savedCoverUrl.clear();
    // Keeps _applySavedLists from bringing the stored cover back and tells the next save to clear
    // it.
    _coverRemoved = true;
    emit changed();
}

void AvatarDetailController::save() {
    // The flag is shared with the deletion, so neither a new save nor a new deletion starts while
    // one of them is marked as running.
    if (_saving) return;
    platform::fireAndForget(_saveChanges(), QStringLiteral("[avatar] save"));
}

void AvatarDetailController::deleteAvatar() {
    if (_saving) return;
    platform::fireAndForget(_deleteAvatar(), QStringLiteral("[avatar] delete"));
}

void AvatarDetailController::back() { closePage(); }

void AvatarDetailController::closePage() {
    if (!_active) return;
    // Cleared before leaving so that a second call returns early instead of popping the page
    // underneath, and so that running coroutines stop updating this one.
    _active = false;
    platform::Navigator::instance().back();
}

// ---------------------------------------------------------------------------------------------
// Drawing a picture

QByteArray AvatarDetailController::scaledJpeg(const QByteArray &image) {
    QImage picture;
    // Data that cannot be decoded gives an empty array, the same answer as a failed encoding, so
    // callers test only for emptiness.
    if (!picture.loadFromData(image)) return {};
    // The longer side becomes 512 and the ratio is kept: 1024x768 gives 512x384. A square takes
    // the height branch and becomes 512x512. Smaller pictures are enlarged, so 200x100 gives
    // 512x256.
    picture = picture.width() > picture.height() ? picture.scaledToWidth(512, Qt::SmoothTransformation)
                                                 : picture.scaledToHeight(512, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha channel, so the picture is put into an opaque format before it is encoded.
    if (!picture.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 85)) return {};
    return out;
}

void AvatarDetailController::generate() {
    if (_generating) return;
    // Tested before the sheet opens, so nobody chooses a look only to be told afterwards that the
    // name is missing.
    if (_name.trimmed().isEmpty()) {
        showErrorToast(QStringLiteral("Avatar name is required"));
        return;
    }
    platform::fireAndForget(_askLookThenGenerate(), QStringLiteral("[avatar] generate"));
}

QCoro::Task<> AvatarDetailController::_askLookThenGenerate() {
    if (_name.trimmed().isEmpty()) {
        showErrorToast(QStringLiteral("Avatar name is required"));
        co_return;
    }
    QPointer self(this);
    auto asking = _askLook(hasPicture());
    const std::optional<QString> look = co_await std::move(asking);
    // _generating is tested again because it is set only in _generateImage: two quick requests can
    // both open a sheet, and only the first answer may start a drawing.
    if (!self || !_active || !look || _generating) co_return;
    auto generating = _generateImage(*look);
    co_await std::move(generating);
}

void AvatarDetailController::finishGeneration(const QString &executionId, std::optional<QString> picture, const QString &failure) {
    // Drops reports about a request that was replaced, as well as repeats after the end, because
    // _executionId is empty by then and equals no id.
    if (!_active || _executionId != executionId) return;
    stopListening();
    if (picture) {
        if (picture->isEmpty()) {
            // Completed without an address: the record goes now, the spinner stays until the time-out.
            platform::fireAndForget(CreateAvatarDialogController::cleanupGenerationProcess(executionId), QStringLiteral("[avatar] cleanup"));
            // _executionId and _generating stay set on this path, which is what lets the time-out
            // recognise the request and end the spinner.
            return;
        }
        _generatedUrl = *picture;
        // shownPicture() and the save both look at the picked file, so it must go or the save
        // would upload it in place of the drawing.
        _pickedPicture.reset();
        _shownPictureUrl.clear();
    } else {
        showErrorToast(failure.isEmpty() ? QStringLiteral("Image generation failed") : failure);
    }
    _generating = false;
    _executionId.reset();
    emit changed();
    platform::fireAndForget(CreateAvatarDialogController::cleanupGenerationProcess(executionId), QStringLiteral("[avatar] cleanup"));
}

QCoro::Task<> AvatarDetailController::_generateImage(QString look) {
    const QString name = _name.trimmed();
    if (name.isEmpty()) {
        showErrorToast(QStringLiteral("Avatar name is required"));
        co_return;
    }
    // Listener and id of an earlier request go first, so nothing it still reports can be taken for
    // the new drawing.
    stopListening();
    if (_executionId) {
        platform::fireAndForget(CreateAvatarDialogController::cleanupGenerationProcess(*_executionId), QStringLiteral("[avatar] cleanup"));
        _executionId.reset();
    }
    _generating = true;
    emit changed();
    QPointer self(this);
    // Capturing self by reference works across awaits because the lambda and self live in the same
    // coroutine frame.
    auto shown = [&] { return self && self->_active; };
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) throw std::runtime_error("Not authenticated");
        // A drawn picture that was not saved is never the reference.
        QString reference;
        // The reference is the picked file, else the saved picture on show, else the record's
        // picture unless it was removed. After an unsaved drawing the first two are empty, so the
        // record's picture is used again. An empty reference is passed when none applies.
        if (_pickedPicture) {
            const QString file = *_pickedPicture;
            // A picked file that has since disappeared does not stop the drawing; it goes ahead
            // without a reference.
            if (QFileInfo::exists(file)) {
                auto uploading = StorageAccounting::uploadFile(
                    file, QStringLiteral("temp_avatars/%1/%2.jpg").arg(uid).arg(platform::now().millis()), QStringLiteral("image"));
                const std::optional<QString> uploaded = co_await std::move(uploading);
                if (!shown()) co_return;
                // An upload that yields no address ends the drawing without a toast from here, and
                // the spinner must be cleared before leaving.
                if (!uploaded) {
                    _generating = false;
                    emit changed();
                    co_return;
                }
                reference = *uploaded;
            }
        } else if (!_shownPictureUrl.isEmpty()) {
            reference = _shownPictureUrl;
        } else if (!_pictureRemoved) {
            reference = textOf(*_avatar, "imageUrl");
        }

        const QString wanted = look.trimmed();
        auto asking = QuarnholdApiService().generateAvatarImage(name, _description.trimmed(), reference, uid,
                                                                wanted.isEmpty() ? std::nullopt : std::optional<QString>(wanted));
        const Json answer = co_await std::move(asking);
        if (!shown()) co_return;
        const QString executionId = json::string(answer, "execution_id");
        // The id becomes part of a document path, so an empty one or one with a slash is unusable;
        // the attempt ends quietly.
        if (executionId.isEmpty() || executionId.contains(u'/')) {
            _generating = false;
            emit changed();
            co_return;
        }
        // Set before listening starts, because finishGeneration ignores any report whose id is not
        // the remembered one.
        _executionId = executionId;
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) throw std::runtime_error("the cloud database is not open");
        _listener = db->doc(QStringLiteral("generation_processes/") + executionId)
                        .onSnapshot(
                            [self, executionId](const platform::cloud::DocumentSnapshot &snapshot) {
                                // A document that is missing or still empty is no failure; the
                                // listener keeps waiting for a status.
                                if (!self || !self->_active || !snapshot.exists() || snapshot.data().size() == 0) return;
                                const CloudMap &data = snapshot.data();
                                const QString status = data.value(QStringLiteral("status")).toString();
                                // Statuses other than these three are passed over, so an
                                // intermediate one leaves the spinner running until a later
                                // snapshot or the time-out.
                                if (status == u"completed")
                                    self->finishGeneration(executionId, data.value(QStringLiteral("image_url")).toString(), {});
                                else if (status == u"failed" || status == u"error")
                                    self->finishGeneration(executionId, std::nullopt, data.value(QStringLiteral("error")).toString());
                            },
                            [](const platform::cloud::CloudException &) {});
        // Acts only while this request is still the one remembered and running.
        platform::Clock::current().singleShot(GenerationTimeout, [self, executionId] {
            // The timer is not cancelled when a drawing ends. If request A was replaced by B, A's
            // timer finds B's id and does nothing, leaving B its full time.
            if (!self || !self->_active || self->_executionId != executionId || !self->_generating) return;
            self->stopListening();
            self->_generating = false;
            self->_executionId.reset();
            emit self->changed();
            platform::fireAndForget(CreateAvatarDialogController::cleanupGenerationProcess(executionId), QStringLiteral("[avatar] cleanup"));
            showErrorToast(QStringLiteral("Image generation timed out. Please try again."));
        });
    } catch (const std::exception &e) {
        if (!shown()) co_return;
        _generating = false;
        emit changed();
        showErrorToast(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
    }
}

// The rename and the uploads come before either document is updated, so a failure among them
// leaves description, brief and picture addresses unwritten and the edits still on the page.
QCoro::Task<> AvatarDetailController::_saveChanges() {
    QPointer self(this);
    // What the save writes is taken now: Back stays enabled, and a page closed meanwhile takes
    // the controller with it while the save runs to its end.
    const std::shared_ptr<CloudMap> avatar = _avatar;
    const std::function<void()> onUpdated = _onUpdated;
    const QString avatarId = _originalAvatarId;
    const QString wanted = _name.trimmed();
    const QString description = _description.trimmed();
    const QString creativeBrief = _creativeBrief.trimmed();
    const std::optional<QString> pickedPicture = _pickedPicture;
    const std::optional<QString> generatedUrl = _generatedUrl;
    // This is only the lowest choice: a drawing does not reset _pictureRemoved, but the branches
    // below test for a drawn or picked picture first.
    const bool pictureCleared = _pictureRemoved && _shownPictureUrl.isEmpty();
    const std::optional<QString> pickedCover = _pickedCover;
    const bool coverRemoved = _coverRemoved;
    _saving = true;
    emit changed();
    try {
        // The panel shows its own failures and answers none; only a full quota ends the save.
        std::optional<QString> voiceUrl;
        bool voiceRemoved = false;
        QString removedVoiceUrl;
        if (_voicePanel) {
            auto uploading = _voicePanel->uploadVoiceSample();
            voiceUrl = co_await std::move(uploading);
            // The panel belongs to the controller, so it may be used after the wait only if the
            // controller still exists. A page destroyed during this first upload ends the save
            // here; later steps rely on the local copies.
            if (!self) co_return;
            // A new recording outweighs a removal: the stored sample counts as removed only when
            // no new address came back.
            voiceRemoved = !voiceUrl && _voicePanel->removedStoredSample();
            // Read now because the panel may be gone by the time the old object is deleted at the
            // end.
            if (voiceRemoved) removedVoiceUrl = _voicePanel->openedUrl().value_or(QString());
        }
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) throw DetailError(QStringLiteral("Not authenticated"));

        // The name has its own request and is left out of the update below; an unchanged name
        // sends nothing.
        if (wanted != textOf(*avatar, "name")) {
            auto renaming = ApiClient::post(QStringLiteral("/avatars/rename"),
                                            Json{{"avatar_id", avatarId.toStdString()}, {"name", wanted.toStdString()}});
            const ApiClient::Response reply = co_await std::move(renaming);
            // With exceptions switched off, a body that is not JSON gives a discarded value, which
            // is tested next.
            const Json body = Json::parse(reply.body.toStdString(), nullptr, false);
            if (body.is_discarded()) throw DetailError(QStringLiteral("Could not update display name"));
            // The status is tested after parsing so that the server's own detail text can be shown
            // when it gives one.
            if (reply.status != 200) {
                const Json *detail = json::member(body, "detail");
                throw DetailError(detail && !detail->is_null() ? json::text(detail) : QStringLiteral("Could not update display name"));
            }
            const Json *answered = json::member(body, "avatar");
            const Json *name = answered ? json::member(*answered, "name") : nullptr;
            if (!name || !name->is_string()) throw DetailError(QStringLiteral("Could not update display name"));
            // The server's spelling of the name is kept, which may differ from what was typed.
            const QString stored = QString::fromStdString(name->get<std::string>());
            // Recorded right away: if a later step fails and the person saves again, the names
            // match and no second rename is sent.
            avatar->insert(QStringLiteral("name"), stored);
            if (self) {
                _name = stored;
                emit changed();
            }
        }

        CloudMap update{{QStringLiteral("description"), description},
                        {QStringLiteral("creative_brief"), creativeBrief},
                        {QStringLiteral("updatedAt"), CloudValue::serverTimestamp()}};
        if (!pickedPicture && generatedUrl) {
            auto downloading = platform::net::get(QUrl(*generatedUrl));
            const platform::net::Response reply = co_await std::move(downloading);
            if (reply.status != 200) throw DetailError(QStringLiteral("Failed to download image: HTTP %1").arg(reply.status));
            // The drawing is downloaded and re-encoded so that the avatar refers to a stored
            // object of its own, not to the address the drawing came from.
            const QByteArray jpeg = scaledJpeg(reply.body);
            if (jpeg.isEmpty()) throw DetailError(QStringLiteral("Failed to decode AI-generated image"));
            // Space is reserved for the size of the scaled JPEG, not of the download, and before
            // any upload starts; a refusal ends the save with nothing stored for this picture.
            auto reserving = StorageAccounting::reserve(jpeg.size());
            std::optional<StorageGrant> grant = co_await std::move(reserving);
            if (!grant) throw StorageFull();
            platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance();
            if (!project) throw std::runtime_error("the cloud storage is not open");
            const auto ref = project->storage().ref(
                QStringLiteral("avatars/%1/%2/%3.jpg").arg(uid, avatarId).arg(platform::now().millis()));
            const auto task = ref.putData(jpeg, platform::cloud::SettableMetadata{QStringLiteral("image/jpeg"), std::nullopt, {}});
            auto settling = StorageAccounting::settle(task, ref, QStringLiteral("image"), *grant);
            co_await std::move(settling);
            // The address is asked for only after settle() has been awaited, since it belongs to
            // the uploaded object.
            auto addressing = ref.getDownloadURL();
            update.insert(QStringLiteral("imageUrl"), co_await std::move(addressing));
        } else if (pickedPicture) {
            auto uploading = StorageAccounting::uploadFile(
                *pickedPicture, QStringLiteral("avatars/%1/%2/%3.jpg").arg(uid, avatarId).arg(platform::now().millis()),
                QStringLiteral("image"));
            const std::optional<QString> uploaded = co_await std::move(uploading);
            if (!uploaded) throw StorageFull();
            update.insert(QStringLiteral("imageUrl"), *uploaded);
        } else if (pictureCleared) {
            // An empty string rather than a deletion, so updateSelectedAvatarCopy, which copies
            // only strings, blanks the picture in the user's document too.
            update.insert(QStringLiteral("imageUrl"), QString());
            update.insert(QStringLiteral("image_url"), CloudValue::deleteField());
        }

        // A sample removed in its panel is cleared, not left to play on.
        if (voiceUrl) update.insert(QStringLiteral("voice_sample"), *voiceUrl);
        else if (voiceRemoved) update.insert(QStringLiteral("voice_sample"), CloudValue::deleteField());

        std::optional<QString> coverUrl;
        if (pickedCover) {
            QFile file(*pickedCover);
            std::optional<CoverUpload> prepared;
            if (file.open(QIODevice::ReadOnly)) {
                auto preparing = AvatarCover::prepareCoverUploadOffThread(file.readAll());
                prepared = co_await std::move(preparing);
            }
            // A file that cannot be opened and one that cannot be prepared both arrive here
            // without a value and share one message.
            if (!prepared) throw DetailError(QStringLiteral("The cover picture could not be read. Choose it again."));
            auto reserving = StorageAccounting::reserve(prepared->bytes.size());
            std::optional<StorageGrant> grant = co_await std::move(reserving);
            if (!grant) throw StorageFull();
            platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance();
            if (!project) throw std::runtime_error("the cloud storage is not open");
            // The extension and content type come from the prepared bytes, not from the picked
            // file's name. The milliseconds give each upload a fresh name, for example
            // "u1/avatars/a1/cover_5000.png" at 5000.
            const auto ref = project->storage().ref(QStringLiteral("%1/avatars/%2/cover_%3.%4")
                                                        .arg(uid, avatarId)
                                                        .arg(platform::now().millis())
                                                        .arg(prepared->extension));
            const auto task = ref.putData(prepared->bytes, platform::cloud::SettableMetadata{prepared->contentType, std::nullopt, {}});
            auto settling = StorageAccounting::settle(task, ref, QStringLiteral("image"), *grant);
            co_await std::move(settling);
            auto addressing = ref.getDownloadURL();
            coverUrl = co_await std::move(addressing);
        }
        for (const auto &[key, value] : AvatarCover::coverSaveFields(coverRemoved, coverUrl)) update.insert(key, value);

        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) throw std::runtime_error("the cloud database is not open");
        // The updates run one after the other, so a failure on the user's copy leaves the shared
        // one untouched.
        auto ownCopy = db->doc(QStringLiteral("users/%1/avatars/%2").arg(uid, avatarId)).update(update);
        co_await std::move(ownCopy);
        auto shared = db->doc(QStringLiteral("avatars/") + avatarId).update(update);
        co_await std::move(shared);
        auto copying = updateSelectedAvatarCopy(uid, avatarId, update);
        co_await std::move(copying);
        // Deleted only once both documents have dropped the address; done earlier, a failed save
        // would leave them pointing at a missing object. It is not awaited, so it does not delay
        // closing.
        if (voiceRemoved) platform::fireAndForget(deleteOwnVoiceSample(uid, removedVoiceUrl), QStringLiteral("[avatar] voice sample"));

        if (onUpdated) onUpdated();
        if (self && _active) {
            showSuccessToast(QStringLiteral("Avatar updated successfully!"));
            // Reset before closePage(), because that clears _active and the common ending below
            // would then skip it.
            _saving = false;
            emit changed();
            closePage();
            co_return;
        }
    } catch (const StorageFull &) {
        // The quota's own message has been shown.
    } catch (const StorageFullException &) {
    } catch (const std::exception &e) {
        if (self && _active) showErrorToast(QStringLiteral("Error saving: ") + QString::fromUtf8(e.what()));
    }
    if (self && _active) {
        // Reached after a failure: the page stays open with its edits and can be saved again.
        _saving = false;
        emit changed();
    }
}

// The user's document holds its own copy of the selected avatar; this brings its picture, cover
// and description into line with what was just saved.
QCoro::Task<> AvatarDetailController::updateSelectedAvatarCopy(QString uid, QString avatarId, CloudMap update) {
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) co_return;
        const auto userRef = db->doc(QStringLiteral("users/") + uid);
        auto reading = userRef.get();
        const auto user = co_await std::move(reading);
        const CloudValue *pointer = user.data().find(QStringLiteral("currentAvatar"));
        // With no avatar selected, or another one, nothing is written, so saving one avatar cannot
        // overwrite the copy of another.
        if (!pointer || !pointer->isMap() || pointer->toMap().value(QStringLiteral("id")).toString() != avatarId) co_return;
        CloudMap fields;
        // Only strings are copied: a key absent from the update, or one marked for deletion,
        // leaves the selected copy's value alone.
        for (const char *key : {"imageUrl", "coverImageUrl", "description"})
            if (const CloudValue *v = update.find(QString::fromLatin1(key)); v && v->type() == CloudValue::Type::String)
                fields.insert(QStringLiteral("currentAvatar.") + QString::fromLatin1(key), *v);
        if (fields.size() == 0) co_return;
        auto writing = userRef.update(fields);
        co_await std::move(writing);
    } catch (const std::exception &e) {
        // Both avatar documents are already saved, so a failure here does not turn the save into
        // an error.
        qDebug().noquote() << QStringLiteral("Could not update the selected avatar copy: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> AvatarDetailController::_deleteAvatar() {
    QPointer self(this);
    auto asking = _confirmDelete();
    const bool confirmed = co_await std::move(asking);
    // Only self is needed at this point, because nothing has been changed yet.
    if (!confirmed || !self) co_return;
    // Closing the page while the deletion runs still tells the opener.
    const std::function<void()> onDeleted = _onDeleted;
    const QString avatarId = _originalAvatarId;
    _saving = true;
    emit changed();
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) throw DetailError(QStringLiteral("Not authenticated"));
        auto deleting = QuarnholdApiService().deleteAvatar(avatarId, uid);
        const Json answer = co_await std::move(deleting);
        // A reply that arrives without a true "success" is still a failure; its own error text is
        // shown when there is one.
        if (!json::isTrue(json::member(answer, "success"))) {
            const QString error = json::string(answer, "error");
            throw DetailError(error.isEmpty() ? QStringLiteral("Could not delete the avatar") : error);
        }
        // Called through the local copy before the page is closed, so the opener hears of the
        // deletion even if the controller is already gone.
        if (onDeleted) onDeleted();
        if (self && _active) {
            showSuccessToast(QStringLiteral("Avatar deleted"));
            _saving = false;
            emit changed();
            closePage();
            co_return;
        }
    } catch (const std::exception &e) {
        if (self && _active) showErrorToast(QStringLiteral("Error deleting: ") + QString::fromUtf8(e.what()));
    }
    if (self && _active) {
        _saving = false;
        emit changed();
    }
}

// ---------------------------------------------------------------------------------------------
// Automation and ads

void AvatarDetailController::toggleAutomation(bool enable) {
    platform::fireAndForget(_toggleAvatarAutomation(enable), QStringLiteral("[avatar] automation"));
}

QCoro::Task<> AvatarDetailController::_toggleAvatarAutomation(bool enable) {
    const QString uid = SignedInUser::uid();
    // Unlike the privacy switch, this one does not move ahead of the server: _automationEnabled
    // changes only after a 200 reply.
    if (uid.isEmpty() || _automationToggling) co_return;
    QPointer self(this);
    const QString name = recordName();
    if (!enable) {
        auto asking = _confirmDisable(name.isEmpty() ? QStringLiteral("this avatar") : name);
        const bool confirmed = co_await std::move(asking);
        // Tested again because the flag is not set while the dialog is open, and another request
        // may have begun in the meantime.
        if (!confirmed || !self || _automationToggling) co_return;
    }
    _automationToggling = true;
    emit changed();
    auto shown = [&] { return self && self->_active; };
    // The opener re-reads its list even when the page closed meanwhile and took this with it.
    const std::function<void()> onUpdated = _onUpdated;
    try {
        auto posting = ApiClient::post(QStringLiteral("/api/v1/automation/avatars/enable-automation"),
                                       Json{{"user_id", uid.toStdString()},
                                            {"avatar_id", _originalAvatarId.toStdString()},
                                            {"avatar_name", name.toStdString()},
                                            {"enable", enable}});
        const ApiClient::Response reply = co_await std::move(posting);
        if (reply.status == 200) {
            // The switch and the message need an open page; the opener's callback below does not,
            // so it stays outside this test.
            if (shown()) {
                _automationEnabled = enable;
                snackbar(enable ? QStringLiteral("Automation enabled. Choose what to auto-generate below.") : QStringLiteral("Automation disabled."),
                         std::chrono::seconds(3));
            }
            if (onUpdated) onUpdated();
        } else if (shown()) {
            const Json body = Json::parse(reply.body.toStdString(), nullptr, false);
            // A body that is no JSON object, or a detail that is not text, falls through to the
            // general message.
            const Json *detail = body.is_object() ? json::member(body, "detail") : nullptr;
            const QString text = detail && detail->is_string() ? QString::fromStdString(detail->get<std::string>()) : QString();
            snackbar(text.isEmpty() ? QStringLiteral("Could not update automation. Please try again.") : text, std::chrono::seconds(3));
        }
    } catch (const std::exception &) {
        if (shown()) snackbar(QStringLiteral("Network error. Please try again."), std::chrono::seconds(4));
    }
    // Runs after success, refusal and network error alike, so the switch does not stay locked
    // while the page is open.
    if (shown()) {
        _automationToggling = false;
        emit changed();
    }
}

QString AvatarDetailController::adsLine() { return QStringLiteral("Connect and manage ad accounts on ") + websiteHost(); }

QUrl AvatarDetailController::adsPage() const {
    QUrl page(EnvConfig::websiteOrigin() + QStringLiteral("/ads"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("avatar"), QString::fromLatin1(QUrl::toPercentEncoding(_originalAvatarId)));
    page.setQuery(query);
    return page;
}

void AvatarDetailController::openAdsPage() { _openAdsPage(); }

void AvatarDetailController::_openAdsPage() {
    const QUrl page = adsPage();
    bool opened = false;
    try {
        // An unset function, a false result and an exception all leave opened false and lead to
        // the same message. Testing the member first avoids calling an empty std::function, which
        // would throw.
        opened = _openBrowser && _openBrowser(page);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[avatar] could not open ") + page.toString() + QStringLiteral(": ") + QString::fromUtf8(e.what());
    }
    // The message spells out where to go, so the page can still be reached by hand.
    if (!opened)
        snackbar(QStringLiteral("Couldn't open your browser. Go to ") + websiteHost() + QStringLiteral("/ads."), std::chrono::seconds(4));
}

} // namespace qh
