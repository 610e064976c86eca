/*
 * Runs the avatar creation dialog: it checks the typed name after a pause, takes a picked or
 * generated picture, and hands the inputs to the screen that creates the avatar. A generation goes
 * from an optional upload through the API request to a database document, whose content is read
 * once and then listened to until a verdict, an error or the time-out. Since a wait can outlast
 * the dialog, the code after it tests a QPointer and _open before touching state. The check
 * sequence and the execution id play the same part for answers that belong to an earlier name or
 * generation.
 */
#include "features/settings/account/create_avatar_dialog_controller.h"

#include <QDebug>
#include <QFileInfo>
#include <QUrl>

#include "base/api/api_service.h"
#include "base/api/quarnhold_api_service.h"
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "features/settings/account/avatars_view_controller.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "services/avatar/avatar_text.h"
#include "services/storage/storage_accounting.h"
#include "widgets/dialogs/image_popup.h"
#include "kit/controls/custom_toast.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

const QString Source = QStringLiteral("qrc:/Quarnhold/features/settings/account/CreateAvatarDialog.qml");

// "completed" with a picture, "failed" or an error value, or still running.
struct Verdict {
    std::optional<QString> picture;
    std::optional<QString> failure;  // the error text, possibly empty
};

// Reads a generation document in a fixed order: a finished picture wins over an error. With status
// "completed" but a null or absent image_url and no error, both fields stay empty and the caller
// goes on waiting.
Verdict verdictOf(const CloudMap &data) {
    const QString status = data.value(QStringLiteral("status")).toString();
    const CloudValue *image = data.find(QStringLiteral("image_url"));
    if (status == u"completed" && image && !image->isNull()) return {avatar_text::textForm(*image), std::nullopt};
    const CloudValue *error = data.find(QStringLiteral("error"));
    // A non-null error counts as failure under other statuses too. Status "failed" without an
    // error yields an empty text rather than nullopt, so the failure is still seen and
    // handleImageFailure puts in its default message.
    if (status == u"failed" || (error && !error->isNull()))
        return {std::nullopt, error && !error->isNull() ? avatar_text::textForm(*error) : QString()};
    return {};
}

} // namespace

CreateAvatarDialogController::CreateAvatarDialogController(AvatarsViewController *screen, QObject *parent)
    : QObject(parent), _screen(screen) {
    _picker = [] { return ImagePopup::showImageBottomSheet(ImagePickPurpose::picture); };
    // The slot belongs to the screen and outlives a dialog, so a picture left there by an earlier
    // one must not reach the next creation.
    if (_screen) _screen->setChosenPicture(std::nullopt);
}

CreateAvatarDialogController::~CreateAvatarDialogController() {
    _open = false;
    _debounce.cancel();
}

// The controller has no parent; the coroutine below owns its end and deletes it once the dialog's
// task finishes.
void CreateAvatarDialogController::show(AvatarsViewController *screen) {
    auto *controller = new CreateAvatarDialogController(screen);
    QPointer guard(controller);
    auto &navigator = platform::Navigator::instance();
    // Closed by its own controls only: while creating or generating it must stay.
    auto shown = navigator.showDialog(QUrl(Source), {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(controller)}},
                                      platform::Modal{.dismissible = false});
    // Read directly after showDialog, while this dialog is the top one; close() needs the id and
    // skips the navigator when it is 0.
    controller->setModalId(navigator.modals().topId());
    // The task and the pointer are parameters, not captures: a coroutine copies its parameters
    // into its frame, whereas captures would die with the lambda object when show() returns.
    auto keep = [](QCoro::Task<QVariant> shown, QPointer<CreateAvatarDialogController> controller) -> QCoro::Task<> {
        co_await std::move(shown);
        if (controller) {
            controller->_open = false;
            // Deferred deletion lets a method that closed the dialog, such as close() with its
            // last signal, finish on a live object.
            controller->deleteLater();
        }
    };
    platform::fireAndForget(keep(std::move(shown), guard), QStringLiteral("[avatars] create dialog"));
}

QString CreateAvatarDialogController::shownPicture() const {
    if (_generatedUrl) return *_generatedUrl;
    if (_chosenPicture) return QUrl::fromLocalFile(*_chosenPicture).toString();
    return {};
}

void CreateAvatarDialogController::setDescription(const QString &text) {
    if (_description == text) return;
    _description = text;
    emit changed();
}

// Each edit drops the previous verdict at once, so a name is never shown as available on the
// strength of an older text. Blank text starts no check.
void CreateAvatarDialogController::onNameChanged(const QString &text) {
    _name = text;
    // Cancelling the timer stops only a check that has not begun; the raised number makes one
    // already waiting for its answer discard it.
    ++_checkSequence;
    _debounce.cancel();
    _nameAvailable = false;
    _checking = false;
    _nameMessage.clear();
    if (!text.trimmed().isEmpty()) {
        QPointer self(this);
        _debounce = platform::Clock::current().singleShot(Debounce, [self] {
            if (self) platform::fireAndForget(self->checkNameAvailability(), QStringLiteral("[avatars] name check"));
        });
    }
    emit changed();
}

// Asks the server about the name as it stands now. If the request starts at sequence 4 and another
// letter raises it to 5, the answer for 4 fails current() and changes nothing.
QCoro::Task<> CreateAvatarDialogController::checkNameAvailability() {
    const QString name = _name.trimmed();
    const int sequence = _checkSequence;
    if (name.isEmpty() || !_open) co_return;
    QPointer self(this);
    _checking = true;
    emit changed();
    auto current = [&] { return self && self->_open && self->_checkSequence == sequence; };
    try {
        auto asking = ApiService().validateAvatarName(name);
        const Json answer = co_await std::move(asking);
        if (!current()) co_return;
        _nameAvailable = json::isTrue(json::member(answer, "available"));
        _nameMessage = json::string(answer, "message");
    } catch (...) {
        // An outdated request leaves _checking alone as well, because the flag by then belongs to
        // the newer edit.
        if (!current()) co_return;
        _nameAvailable = false;
        _nameMessage = QStringLiteral("Unable to validate display name. Please retry.");
    }
    _checking = false;
    emit changed();
}

void CreateAvatarDialogController::pickImage() {
    if (busy()) return;
    platform::fireAndForget(_pickImage(), QStringLiteral("[avatars] pick"));
}

QCoro::Task<> CreateAvatarDialogController::_pickImage() {
    QPointer self(this);
    try {
        auto picking = _picker();
        const std::optional<QString> path = co_await std::move(picking);
        // The path goes through the screen's slot and is read back from there below, so dialog and
        // screen agree on the picture.
        if (path && self && _screen) _screen->setChosenPicture(*path);
    } catch (const std::exception &e) {
        if (self && _screen && _screen->active()) showErrorToast(QStringLiteral("Error picking image: ") + QString::fromUtf8(e.what()));
    }
    if (!self || !_open) co_return;
    _chosenPicture = _screen ? _screen->chosenPicture() : std::nullopt;
    _generatedUrl.reset();
    emit changed();
}

void CreateAvatarDialogController::removePicture() {
    _chosenPicture.reset();
    _generatedUrl.reset();
    // The slot has to be emptied too, as _pickImage copies it back even when the picker returns no
    // path.
    if (_screen) _screen->setChosenPicture(std::nullopt);
    emit changed();
}

void CreateAvatarDialogController::generate() {
    if (busy()) return;
    platform::fireAndForget(generateImage(), QStringLiteral("[avatars] generate"));
}

void CreateAvatarDialogController::stopListening() { _listener = platform::Subscription(); }

// Starts one generation and returns once its listener is set; the result arrives later through
// handleImageSuccess or handleImageFailure. Every early exit after _generating is set must clear
// it again while the dialog is open, or the dialog would keep showing a running generation.
QCoro::Task<> CreateAvatarDialogController::generateImage() {
    const QString name = _name.trimmed();
    if (name.isEmpty()) {
        showErrorToast(QStringLiteral("Please enter an avatar name first"));
        co_return;
    }
    stopListening();
    // A repeated generation first gives up the former one: its documents are removed and its id
    // dropped, so late callbacks for it no longer match.
    if (_executionId) {
        platform::fireAndForget(cleanupGenerationProcess(*_executionId), QStringLiteral("[avatars] cleanup"));
        _executionId.reset();
    }
    _generating = true;
    emit changed();
    QPointer self(this);
    auto stillOpen = [&] { return self && self->_open; };
    try {
        const QString uid = SignedInUser::uid();
        QString reference;
        // A chosen file that has vanished from disk is passed over, and the request then goes out
        // with an empty reference, from name and description alone.
        if (_chosenPicture && QFileInfo::exists(*_chosenPicture)) {
            const platform::cloud::SettableMetadata jpeg{QStringLiteral("image/jpeg"), std::nullopt, {}};
            auto uploading = StorageAccounting::uploadFile(
                *_chosenPicture, QStringLiteral("temp_avatars/%1/%2.jpg").arg(uid).arg(platform::now().millis()),
                QStringLiteral("image"), jpeg);
            const std::optional<QString> uploaded = co_await std::move(uploading);
            if (!stillOpen()) co_return;
            if (!uploaded) {
                _generating = false;
                emit changed();
                co_return;
            }
            reference = *uploaded;
        }

        auto asking = QuarnholdApiService().generateAvatarImage(name, _description.trimmed(), reference, uid);
        const Json answer = co_await std::move(asking);
        if (!stillOpen()) co_return;
        const QString executionId = json::string(answer, "execution_id");
        // Both the success flag and an id are required, since without the id there is no document
        // to follow.
        if (!json::isTrue(json::member(answer, "success")) || executionId.isEmpty()) {
            _generating = false;
            emit changed();
            QString refusal = json::string(answer, "error");
            if (refusal.isEmpty()) refusal = QStringLiteral("Failed to start image generation");
            // The match is on the wording and is case-sensitive: "Not enough credits" closes the
            // dialog without a toast here, while "Server busy" is shown and leaves it open.
            if (refusal.contains(QStringLiteral("credits")) || refusal.contains(QStringLiteral("insufficient"))) close();
            else showErrorToast(refusal);
            co_return;
        }
        // Must be stored before the first read, because both result handlers ignore an id that
        // differs from the held one.
        _executionId = executionId;
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) throw std::runtime_error("the cloud database is not open");
        const auto process = db->doc(QStringLiteral("generation_processes/") + executionId);
        // Catches a generation that has already finished, without setting up a listener. A failed
        // read is only logged, as the listener below can still deliver the result.
        try {
            auto reading = process.get();
            const auto first = co_await std::move(reading);
            if (!stillOpen()) co_return;
            if (first.exists()) {
                const Verdict verdict = verdictOf(first.data());
                if (verdict.picture) {
                    handleImageSuccess(executionId, *verdict.picture);
                    co_return;
                }
                if (verdict.failure) {
                    handleImageFailure(executionId, *verdict.failure);
                    co_return;
                }
            }
        } catch (const std::exception &e) {
            qDebug().noquote() << "[avatars] first read of the generation failed:" << e.what();
        }
        // The read was another wait, and its failure path comes here without a check of its own,
        // so the dialog and the id are tested once more before subscribing.
        if (!stillOpen() || _executionId != executionId) co_return;
        _listener = process.onSnapshot(
            [self, executionId](const platform::cloud::DocumentSnapshot &snapshot) {
                if (!self || !self->_open) return;
                if (self->_executionId != executionId) {
                    self->stopListening();
                    return;
                }
                // A missing or empty document means no result yet, so listening continues.
                if (!snapshot.exists() || snapshot.data().size() == 0) return;
                const Verdict verdict = verdictOf(snapshot.data());
                if (verdict.picture) self->handleImageSuccess(executionId, *verdict.picture);
                else if (verdict.failure) self->handleImageFailure(executionId, *verdict.failure);
            },
            [self, executionId](const platform::cloud::CloudException &e) {
                if (!self || !self->_open || self->_executionId != executionId) return;
                // The id is kept here, so the next generation or closeIcon() can still remove the
                // documents.
                self->stopListening();
                self->_generating = false;
                emit self->changed();
                showErrorToast(QStringLiteral("Error listening for image: ") + QString::fromUtf8(e.what()));
            });
        // Never cancelled: it acts only while its generation is still held, listened to and running.
        platform::Clock::current().singleShot(GenerationTimeout, [self, executionId] {
            if (!self || !self->_open || self->_executionId != executionId || !self->_listener.isActive() || !self->_generating) return;
            self->stopListening();
            self->_generating = false;
            emit self->changed();
            showErrorToast(QStringLiteral("Image generation timed out. Please try again."));
            platform::fireAndForget(cleanupGenerationProcess(executionId), QStringLiteral("[avatars] cleanup"));
            self->_executionId.reset();
        });
        showSuccessToast(QStringLiteral("Generating image... This may take a moment"));
    } catch (const std::exception &e) {
        if (!stillOpen()) co_return;
        _generating = false;
        emit changed();
        showErrorToast(QStringLiteral("Error generating image: ") + QString::fromUtf8(e.what()));
    }
}

// Delays the removal of the documents after a result. The timer works without the controller, so
// cleanup happens even when the dialog is gone. If a second generation has replaced the id
// meanwhile, say "a" by "b", the documents of "a" are removed and "b" stays held.
void CreateAvatarDialogController::finishLater(const QString &executionId) {
    QPointer self(this);
    platform::Clock::current().singleShot(CleanupDelay, [self, executionId] {
        platform::fireAndForget(cleanupGenerationProcess(executionId), QStringLiteral("[avatars] cleanup"));
        if (self && self->_executionId == executionId) self->_executionId.reset();
    });
}

void CreateAvatarDialogController::handleImageSuccess(const QString &executionId, const QString &url) {
    if (!_open || _executionId != executionId) return;
    stopListening();
    _generatedUrl = url;
    // At most one picture source is held: a result drops the chosen file, just as a new pick drops
    // the generated URL.
    _chosenPicture.reset();
    _generating = false;
    emit changed();
    showSuccessToast(QStringLiteral("Avatar image generated!"));
    finishLater(executionId);
}

// The pictures held before the attempt stay as they were, so the user can retry or create with
// them.
void CreateAvatarDialogController::handleImageFailure(const QString &executionId, const QString &error) {
    if (!_open || _executionId != executionId) return;
    stopListening();
    _generating = false;
    emit changed();
    showErrorToast(error.isEmpty() ? QStringLiteral("Image generation failed") : error);
    finishLater(executionId);
}

// Takes the id by value because callers pass *_executionId and may reset it right away, while this
// coroutine is still waiting. Failures are logged and never reach the caller.
QCoro::Task<> CreateAvatarDialogController::cleanupGenerationProcess(QString executionId) {
    platform::cloud::CloudDb *db = AppCloud::db();
    // The id becomes part of a document path, where a slash would address another level and an
    // empty id would name no document.
    if (!db || executionId.isEmpty() || executionId.contains(u'/')) co_return;
    try {
        auto finding = db->collection(QStringLiteral("task_id_mappings"))
                           .where(QStringLiteral("execution_id"), platform::cloud::QueryOp::Equal, CloudValue(executionId))
                           .get();
        const auto mappings = co_await std::move(finding);
        // Mappings go first; if removing one throws, the process document stays too.
        for (const auto &doc : mappings.docs()) {
            auto removing = doc.reference().remove();
            co_await std::move(removing);
            qDebug().noquote() << "[avatars] deleted task mapping" << doc.id();
        }
        auto removing = db->doc(QStringLiteral("generation_processes/") + executionId).remove();
        co_await std::move(removing);
        qDebug().noquote() << "[avatars] deleted generation process" << executionId;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Cleanup error: ") + QString::fromUtf8(e.what());
    }
}

// A second call does nothing. _open is cleared before the modal closes, so callbacks set off by
// the closing already find the dialog shut. It does not test busy(), which lets generateImage and
// _create close the dialog themselves.
void CreateAvatarDialogController::close() {
    if (!_open) return;
    _open = false;
    _debounce.cancel();
    if (_modalId != 0) platform::Navigator::instance().modals().close(_modalId);
    emit changed();
}

// Unlike cancel(), this also removes the documents of a generation still held, for example one
// whose result came moments ago.
void CreateAvatarDialogController::closeIcon() {
    if (busy()) return;
    _debounce.cancel();
    stopListening();
    if (_executionId) platform::fireAndForget(cleanupGenerationProcess(*_executionId), QStringLiteral("[avatars] cleanup"));
    close();
}

void CreateAvatarDialogController::cancel() {
    if (busy()) return;
    // The generation's documents stay; its listener and time-out find the dialog closed.
    close();
}

void CreateAvatarDialogController::create() {
    if (!canCreate()) return;
    platform::fireAndForget(_create(), QStringLiteral("[avatars] create"));
}

QCoro::Task<> CreateAvatarDialogController::_create() {
    _debounce.cancel();
    const QString name = _name.trimmed();
    const QString description = _description.trimmed();
    _creating = true;
    emit changed();
    QPointer self(this);
    QPointer screen = _screen;
    if (!screen) co_return;
    // The creation reads the picture from the screen's slot, so the dialog's choice is written
    // there before the call.
    if (_chosenPicture) screen->setChosenPicture(*_chosenPicture);
    auto creating = screen->_createAvatarWithUrl(name, description, _generatedUrl);
    const bool created = co_await std::move(creating);
    if (!self || !_open) co_return;
    _creating = false;
    emit changed();
    // When nothing was created the dialog stays open with its inputs, ready for another try.
    if (created) close();
}

} // namespace qh
