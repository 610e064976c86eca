/*
 * Keeps the draft of a journal entry and carries out its save. A save empties the box at once,
 * puts a temporary entry into the home controller, waits for the picture's upload, then swaps the
 * temporary entry for the real hand-off. The coroutines run detached, so this object and the
 * controller are held weakly and tested again after a wait. The submitting flag keeps a second
 * save from starting meanwhile.
 */
#include "shell/workspace/journal/journal_composer_state.h"
#include "base/cloud/app_cloud.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>

#include "core/analysis.h"
#include "features/home/home_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/os/pickers.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/journal/journal_media_upload.h"

namespace qh {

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

// A free function with a weak pointer, since the page may close while the file dialog is open.
// When no file is chosen, the current picture stays.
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
    if (_submitting) return;
    platform::fireAndForget(pickInto(QPointer<JournalComposerState>(this)), QStringLiteral("[journal-composer] pick"));
}

void JournalComposerState::submit() {
    if (!canSubmit()) return;
    platform::fireAndForget(_submit(), QStringLiteral("[journal-composer] submit"));
}

QCoro::Task<> JournalComposerState::_submit() {
    // Tested here as well as in submit(), because this coroutine is public and can be started
    // directly.
    if (!canSubmit()) co_return;
    QPointer<JournalComposerState> self(this);
    // Copied before the fields are cleared. From here the save uses only these copies, so whatever
    // is typed during the upload belongs to the next draft and stays in the box.
    const QString text = _text.trimmed();
    const QString image = _imagePath;
    _submitting = true;
    _text.clear();
    _imagePath.clear();
    emit changed();

    QPointer<HomeController> home = platform::Registry::instance().tryFind<HomeController>().get();
    const platform::Timestamp now = AppCloud::agreedNow();
    // The time in milliseconds makes the id, as in "temp_1700000000000". The same id removes the
    // placeholder later, on success and on failure.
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
        // Stays unset without a picture. An upload that returns no URL leaves it unset too, and
        // the text is still handed over.
        std::optional<QString> imageUrl;
        if (!image.isEmpty()) {
            auto uploading = _uploadImage(image);
            imageUrl = co_await std::move(uploading);
        }
        // The placeholder goes first: the home controller drops a text it already shows.
        if (home) {
            home->removeEntries(tempId);
            // Not awaited: the box is freed and submitted() is sent once the hand-off has begun,
            // without waiting for the analysis to end.
            platform::fireAndForget(home->processPromptAsync(text, imageUrl), QStringLiteral("[journal-composer] hand-off"));
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[journal-composer] submit failed: " + QString::fromUtf8(e.what());
        if (home) home->removeEntries(tempId);
    }
    // The page may have been destroyed during the upload. No member may be touched between that
    // wait and this test.
    if (!self) co_return;
    _submitting = false;
    emit changed();
    emit submitted();
}

// Static and given the path by value, so the upload needs nothing from the composer while it is
// suspended.
QCoro::Task<std::optional<QString>> JournalComposerState::_uploadImage(QString path) {
    // The same upload as the phone-layout screen's; the desktop shows no toast of its own.
    auto uploading = JournalMediaUpload::uploadImageFromPath(std::move(path));
    const JournalMediaUpload::Result result = co_await std::move(uploading);
    std::optional<QString> url = result.url;
    co_return url;
}

} // namespace qh
