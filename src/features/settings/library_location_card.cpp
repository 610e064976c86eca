/*
 * Shows where the media library lives and leads the person through changing it. A change inspects
 * the folder, asks for confirmation, prepares the folder if it holds no library yet, saves the
 * location and loads it again; a failure before the reload shows a message and ends the sequence.
 * The dialogs belong to the view: a coroutine emits a request, then waits on the slot in _pending
 * until answer() or messageClosed() fills it. Coroutines keep their own share of _alive and check
 * it after an await before they touch members.
 */
#include "features/settings/library_location_card.h"

#include <QPointer>
#include <QUrl>

#include "platform/async/fire_and_forget.h"
#include "platform/os/pickers.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"

namespace qh {

LibraryLocationCardState::LibraryLocationCardState(QObject *parent) : QObject(parent) {}

LibraryLocationCardState::~LibraryLocationCardState() {
    *_alive = false;
    // The flag must be false before this: settling lets a waiting coroutine go on, and it has to
    // find the card marked as gone. The -1 makes an open confirmation count as not confirmed.
    _settle(-1);
}

QString LibraryLocationCardState::statusLineOf(const LibraryLocation &location) {
    if (location.count < 1) return QStringLiteral("Empty — no assets indexed yet");
    return QString::number(location.count) + QStringLiteral(" assets · ") + LibraryLocationService::formatBytes(location.bytes);
}

// hasLibrary() also guards the dereference, since _location is empty until the first load has
// finished.
QString LibraryLocationCardState::statusLine() const { return hasLibrary() ? statusLineOf(*_location) : QString(); }

QString LibraryLocationCardState::source() const {
    if (!_location) return QStringLiteral("none");
    switch (_location->source) {
    case LibrarySource::env: return QStringLiteral("env");
    case LibrarySource::pointer: return QStringLiteral("pointer");
    case LibrarySource::defaultPath: return QStringLiteral("defaultPath");
    case LibrarySource::none: break;
    }
    // QML reads "none" both before the first load and when the service reports no source.
    return QStringLiteral("none");
}

// Builds the dialog text from the inspection alone. The folder's path comes first, then paragraphs
// chosen by the kind of folder, then a space warning if needed, all separated by blank lines.
std::optional<LibrarySwitchConfirmation> LibraryLocationCardState::switchConfirmation(const LibraryFolderInspection &inspection,
                                                                                       const std::optional<QString> &currentPath) {
    QStringList paragraphs{inspection.path};
    QString confirm;
    switch (inspection.kind) {
    case FolderKind::existingLibrary:
        paragraphs << QStringLiteral("Found an existing Quarnhold library here:")
                   << QString::number(inspection.assetCount) + QStringLiteral(" assets · ") +
                          LibraryLocationService::formatBytes(inspection.bytes)
                   << QStringLiteral("Quarnhold will use this library.");
        confirm = QStringLiteral("Use This Library");
        break;
    case FolderKind::empty:
        paragraphs << QStringLiteral("This folder is empty, so your library will start with no assets.");
        // Without a current library there is nothing to reassure the person about, so the
        // paragraph is left out.
        if (currentPath && !currentPath->isEmpty())
            paragraphs << QStringLiteral("Your current library stays where it is and is NOT moved or deleted:\n") + *currentPath;
        confirm = QStringLiteral("Use Empty Folder");
        break;
    case FolderKind::unindexedMedia:
        paragraphs << QStringLiteral("This folder has media files that are not in a Quarnhold library yet (found at least ") +
                          QString::number(inspection.mediaFiles) + QStringLiteral(").")
                   << QStringLiteral("Quarnhold will start using this folder now. The existing files stay exactly where they are, "
                                     "and will appear in your library once they have been indexed.");
        confirm = QStringLiteral("Use This Folder");
        break;
    case FolderKind::unusable: return std::nullopt;
    }
    // This only adds a warning and does not block the switch. Unknown free space adds nothing, and
    // neither does exactly 5 GiB, as the comparison is strict.
    if (inspection.freeBytes && *inspection.freeBytes < LowSpace)
        paragraphs << QStringLiteral("Only ") + LibraryLocationService::formatBytes(*inspection.freeBytes) +
                          QStringLiteral(" free on this drive.");
    return LibrarySwitchConfirmation{QStringLiteral("Use this folder?"), paragraphs.join(QStringLiteral("\n\n")), confirm};
}

// Writes both flags and announces them once. A caller that means to change one passes the other's
// present value, as load() does with _busy.
void LibraryLocationCardState::_set(bool loading, bool busy) {
    _loading = loading;
    _busy = busy;
    emit changed();
}

QCoro::Task<> LibraryLocationCardState::load() {
    const std::shared_ptr<bool> alive = _alive;
    _set(true, _busy);
    LibraryLocation location = co_await LibraryLocationService::resolve();
    if (!*alive) co_return;
    _location = std::move(location);
    _set(false, _busy);
}

// Asks through the view and waits for the choice. The local slot keeps the result alive, because
// _settle() empties _pending before it delivers.
QCoro::Task<bool> LibraryLocationCardState::_confirm(QString title, QString body, QString confirmLabel) {
    _settle(-1);
    auto slot = std::make_shared<platform::ResultSlot<int>>();
    // Must be stored before the signal goes out: a directly connected view can answer during the
    // emit, and _settle() has to find this slot.
    _pending = slot;
    emit confirmRequested(title, body, confirmLabel);
    const int choice = co_await slot->wait();
    // Only 1 is a yes; cancelling (0) and dismissal (-1) both give false.
    co_return choice == 1;
}

QCoro::Task<> LibraryLocationCardState::_showMessage(QString title, QString body) {
    _settle(-1);
    auto slot = std::make_shared<platform::ResultSlot<int>>();
    _pending = slot;
    emit messageRequested(title, body);
    co_await slot->wait();
}

void LibraryLocationCardState::_settle(int choice) {
    // The dialog on screen answers once; a new one, or the card's end, dismisses the last.
    std::shared_ptr<platform::ResultSlot<int>> slot = std::move(_pending);
    // The member is emptied before the value is set. A coroutine resumed by setValue may open the
    // next dialog and store a new slot here, which must not be wiped afterwards.
    _pending.reset();
    if (slot && !slot->isSet()) slot->setValue(choice);
}

// Emits answered() for any choice, even with no dialog waiting; _settle() then does nothing.
void LibraryLocationCardState::answer(int choice) {
    emit answered(choice);
    _settle(choice);
}

void LibraryLocationCardState::messageClosed() {
    _settle(0);
}

// Carries a picked folder through to the saved location. Busy is on during the inspection and
// again during the writes, but off while a dialog waits for the person.
QCoro::Task<> LibraryLocationCardState::changeFolder(QString folder) {
    const std::shared_ptr<bool> alive = _alive;
    if (folder.isEmpty()) co_return;
    _set(_loading, true);
    const LibraryFolderInspection inspection = co_await LibraryLocationService::inspect(folder);
    if (!*alive) co_return;
    _set(_loading, false);
    if (inspection.kind == FolderKind::unusable) {
        QString reason = inspection.reason.value_or(QString());
        co_await _showMessage(QStringLiteral("Cannot use that folder"), std::move(reason));
        co_return;
    }
    const std::optional<LibrarySwitchConfirmation> ask =
        switchConfirmation(inspection, _location ? _location->path : std::optional<QString>());
    if (!ask) co_return;
    const bool yes = co_await _confirm(ask->title, ask->body, ask->confirmLabel);
    if (!*alive || !yes) co_return;
    _set(_loading, true);
    // An existing library is used as it is. The other kinds must be prepared first, and before the
    // location is saved, so that a failed preparation leaves the saved location alone.
    if (inspection.kind == FolderKind::empty || inspection.kind == FolderKind::unindexedMedia) {
        const std::optional<QString> failed = co_await LibraryLocationService::initialiseEmptyLibrary(folder);
        if (!*alive) co_return;
        if (failed) {
            _set(_loading, false);
            QString message = *failed;
            co_await _showMessage(QStringLiteral("Could not prepare that folder"), std::move(message));
            co_return;
        }
    }
    const std::optional<QString> failed = co_await LibraryLocationService::setLocation(folder);
    if (!*alive) co_return;
    _set(_loading, false);
    if (failed) {
        QString message = *failed;
        co_await _showMessage(QStringLiteral("Could not save the location"), std::move(message));
        co_return;
    }
    // Awaited, so that whoever hears updated() already reads the new path and size.
    co_await load();
    if (!*alive) co_return;
    emit updated();
    platform::Message m;
    m.kind = QStringLiteral("snackbar");
    m.text = QStringLiteral("Library location updated");
    m.duration = std::chrono::seconds(4);
    platform::Navigator::instance().snackbar().show(std::move(m));
}

// Follows the same pattern as a folder change: confirm, write while busy, show a message on
// failure, otherwise load again.
QCoro::Task<> LibraryLocationCardState::resetToDefault() {
    const std::shared_ptr<bool> alive = _alive;
    const bool yes = co_await _confirm(QStringLiteral("Use the default folder?"),
                                       QStringLiteral("Quarnhold will go back to using its default library folder.\n\nYour current "
                                                      "library is not moved or deleted — you can point back to it at any time."),
                                       QStringLiteral("Use Default"));
    if (!*alive || !yes) co_return;
    _set(_loading, true);
    const std::optional<QString> failed = co_await LibraryLocationService::resetToDefault();
    if (!*alive) co_return;
    _set(_loading, false);
    if (failed) {
        QString message = *failed;
        co_await _showMessage(QStringLiteral("Could not reset"), std::move(message));
        co_return;
    }
    co_await load();
}

// Only the first call loads; repeated calls from the view do nothing.
void LibraryLocationCardState::start() {
    if (_started) return;
    _started = true;
    platform::fireAndForget(load(), QStringLiteral("LibraryLocationCard: load"));
}

void LibraryLocationCardState::chooseFolder() {
    if (_busy) return;
    // The flag and pointer are parameters because this lambda object is destroyed when
    // chooseFolder() returns, while its coroutine may still be waiting for the picker.
    auto choosing = [](std::shared_ptr<bool> alive, QPointer<LibraryLocationCardState> self) -> QCoro::Task<> {
        const platform::FolderPickRequest options{.title = QStringLiteral("Choose the media library folder")};
        const std::optional<QString> folder = co_await platform::Pickers::current().pickFolder(options);
        // A picker closed without a choice ends here, before the card changes any state.
        if (!*alive || !self || !folder || folder->isEmpty()) co_return;
        co_await self->changeFolder(*folder);
    };
    platform::fireAndForget(choosing(_alive, QPointer(this)), QStringLiteral("LibraryLocationCard: change"));
}

void LibraryLocationCardState::useDefault() {
    if (_busy) return;
    platform::fireAndForget(resetToDefault(), QStringLiteral("LibraryLocationCard: reset"));
}

} // namespace qh
