/*
 * Keeps the draft of one journal entry, a text and an optional image path, and turns it into a
 * prompt for the home controller. Submitting empties the draft at once and puts a temporary entry
 * in the home list; after the image upload, if there is one, that entry gives way to the real
 * prompt. An upload that fails costs the entry its image, not its text. The coroutines can outlast
 * the composer, so they copy what they need into locals and check a QPointer before touching it
 * after a wait.
 */
#include "desktop/shell/views/journal/journal_composer_state.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>

#include "base/cloud/app_cloud.h"
#include "base/utils/image_utils.h"
#include "core/analysis.h"
#include "features/main/controller/home_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/os/pickers.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/storage/storage_accounting.h"

namespace qh {

namespace cloud = platform::cloud;

JournalComposerState::JournalComposerState(QObject *parent) : QObject(parent) {}

void JournalComposerState::setText(const QString &text) {
    if (text == _text) return;
    _text = text;
    emit changed();
}

void JournalComposerState::setImagePath(const QString &path) {
    if (path == _imagePath) return;
    _imagePath = path;
    emit changed();
}

namespace {

// A free function holding a QPointer, since the composer may be destroyed while the dialog is
// open. An empty result leaves the current image as it was, and a failing picker is only logged.
QCoro::Task<> pickInto(QPointer<JournalComposerState> self) {
    try {
        platform::FilePickRequest request;
        request.title = QStringLiteral("Attach an image");
        request.nameFilters = {QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp)")};
        auto asking = platform::Pickers::current().pickFile(std::move(request));
        const std::optional<QString> chosen = co_await std::move(asking);
        if (chosen && self) self->setImagePath(*chosen);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[journal-composer] image pick failed: " + QString::fromUtf8(e.what());
    }
}

} // namespace

void JournalComposerState::pickImage() {
    // Checked only when the dialog is about to open; a dialog already open is not affected by a
    // later submit.
    if (_submitting) return;
    platform::fireAndForget(pickInto(QPointer<JournalComposerState>(this)), QStringLiteral("[journal-composer] pick"));
}

void JournalComposerState::submit() {
    if (!canSubmit()) return;
    platform::fireAndForget(_submit(), QStringLiteral("[journal-composer] submit"));
}

// Runs without a wait up to the upload, so the draft is cleared and the placeholder is shown
// before submit() returns. With no image there is no wait at all.
QCoro::Task<> JournalComposerState::_submit() {
    if (!canSubmit()) co_return;
    QPointer<JournalComposerState> self(this);
    // Copies, because the members are cleared just below and the person can type the next entry
    // while this one uploads. "  hello " is sent as "hello".
    const QString text = _text.trimmed();
    const QString image = _imagePath;
    // Set before the first wait, so pickImage() refuses from here until the flag is cleared at the
    // end.
    _submitting = true;
    _text.clear();
    _imagePath.clear();
    emit changed();

    // The QPointer does not keep the controller alive; it turns null if the controller is deleted
    // during the upload, which is why home is tested again after the wait.
    QPointer<HomeController> home = platform::Registry::instance().tryFind<HomeController>().get();
    const platform::Timestamp now = platform::now();
    // The id is the only handle for taking the placeholder out again, on success and on failure
    // alike: at 5000 ms it is "temp_5000".
    const QString tempId = QStringLiteral("temp_%1").arg(now.millis());
    if (home) {
        auto placeholder = std::make_shared<Analysis>();
        placeholder->id = tempId;
        placeholder->date = EntryDate::utc(now);
        placeholder->title = QString::fromLatin1(Analysis::PendingTitle);
        placeholder->entry = text;
        placeholder->analysis = HomeController::PendingAnalysis;
        placeholder->chakras = QList<Chakra>();
        placeholder->characterSuggestions = QList<CharacterSuggestion>();
        placeholder->scenarioSuggestions = QList<ScenarioSuggestion>();
        placeholder->source = QStringLiteral("DESKTOP");
        home->insertEntry(placeholder);
    }
    try {
        std::optional<QString> imageUrl;
        if (!image.isEmpty()) {
            auto uploading = _uploadImage(image);
            imageUrl = co_await std::move(uploading);
        }
        // The placeholder goes first: the home controller drops a text it already shows.
        if (home) {
            home->removeEntries(tempId);
            // Not awaited: the submission counts as done once the prompt is handed over, and the
            // composer is released without waiting for the processing. A null imageUrl sends the
            // text alone.
            platform::fireAndForget(home->processPromptAsync(text, imageUrl), QStringLiteral("[journal-composer] hand-off"));
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[journal-composer] submit failed: " + QString::fromUtf8(e.what());
        if (home) home->removeEntries(tempId);
    }
    // The composer may have gone during the upload. Nothing above this line after the wait touches
    // a member, and everything below does.
    if (!self) co_return;
    // Cleared before the signals, so a handler that reads the state already sees a composer at
    // rest. Both signals also follow a failed submission.
    _submitting = false;
    emit changed();
    emit submitted();
}

// Gives the download URL, or nullopt for whatever stops the upload: no signed-in user, a file that
// no longer exists, no storage grant, or an exception, which is logged here and not passed on. It
// reads no member, and takes the path by value so that its copy lasts across the waits.
QCoro::Task<std::optional<QString>> JournalComposerState::_uploadImage(QString path) {
    try {
        cloud::CloudAuth *auth = AppCloud::auth();
        cloud::CloudProject *project = cloud::CloudProject::instance();
        if (!auth || !auth->currentUser() || !project) co_return std::nullopt;
        const QString uid = auth->currentUser()->uid;
        if (!QFileInfo::exists(path)) co_return std::nullopt;
        auto compressing = ImageUtils::compressImage(path);
        const QString compressed = co_await std::move(compressing);
        // Reserved for the compressed file, so compression has to come first, and before any byte
        // is uploaded: without a grant the upload never starts.
        auto reserving = StorageAccounting::reserveFile(compressed);
        std::optional<StorageGrant> grant = co_await std::move(reserving);
        if (!grant) co_return std::nullopt;
        const cloud::StorageReference ref =
            project->storage().ref(QStringLiteral("journal_images/%1/%2.jpg").arg(uid).arg(platform::now().millis()));
        const auto task = ref.putFile(compressed);
        try {
            co_await task->result();
        } catch (const std::exception &) {
            // The reservation must be given back when nothing was stored. The rethrow then reaches
            // the outer handler, which turns it into nullopt.
            grant->release();
            throw;
        }
        // Recorded only once the upload has succeeded, under the path the file was stored at, such
        // as journal_images/u1/5000.jpg for user u1 at 5000 ms.
        StorageAccounting::record(ref.fullPath(), QStringLiteral("image"), *grant);
        auto asking = ref.getDownloadURL();
        const QString url = co_await std::move(asking);
        co_return url;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[journal-composer] image upload failed: " + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

} // namespace qh
