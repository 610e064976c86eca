/*
 * Saves an edit to one journal entry or deletes it, and reports the outcome by signals and
 * messages. The entry is either held directly or looked up by id in the home controller. An edit
 * is stored as a copy first, then written into the shared entry and passed on to the public
 * copies; a delete runs under a time limit, then removes the entry from the home controller and
 * leaves the page. These are coroutines that nobody awaits, so those that use the object after a
 * wait check a QPointer first.
 */
#include "features/analysis/entry_edit_actions.h"
#include "base/cloud/app_cloud.h"

#include <QDebug>
#include <QPointer>
#include <functional>

#include "common/html_utils.h"
#include "features/home/home_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/sleep_for.h"
#include "platform/async/with_timeout.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/registry/message_host.h"
#include "platform/registry/modal_host.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/storage/journal_writer.h"
#include "services/storage/storage_context.h"
#include "services/storage/storage_prefs.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

const QString Red = QStringLiteral("error");
const QString Green = QStringLiteral("success");

std::shared_ptr<HomeController> homeController() { return platform::Registry::instance().tryFind<HomeController>(); }

// One public copy: updated only while it exists, so an edit never brings back a copy that was
// deleted or taken down.
QCoro::Task<> updatePublicCopy(QString collection, QString documentId, cloud::CloudMap fields) {
    // Caught for each copy on its own, so a missing document in one collection neither stops the
    // other write nor turns a saved edit into an error for the user.
    try {
        auto updating = StorageContext::_firestore().collection(collection).doc(documentId).update(std::move(fields));
        co_await std::move(updating);
    } catch (const std::exception &e) {
        qDebug().noquote() << "Published sync (" + collection + ") skipped: " + QString::fromUtf8(e.what());
    }
}

} // namespace

EntryEditActions::EntryEditActions(QObject *parent) : QObject(parent) {}

EntryEditActions::~EntryEditActions() = default;

void EntryEditActions::setEntryId(const QString &id) {
    // The same id counts as unchanged only if no entry is held or the held one carries it.
    if (id == _entryId && (!_entry || _entry->id == id)) return;
    _entryId = id;
    // The held object belongs to the old id; without it, resolve looks the new id up when it is
    // needed.
    _entry.reset();
    emit entryChanged();
}

void EntryEditActions::setEntry(std::shared_ptr<Analysis> entry) {
    _entry = std::move(entry);
    _entryId = _entry ? _entry->id.value_or(QString()) : QString();
    emit entryChanged();
}

// A held object wins over the id. A looked-up entry is not kept, so each call sees what the home
// controller has at that time, and null means neither way gave one.
std::shared_ptr<Analysis> EntryEditActions::resolve() const {
    if (_entry) return _entry;
    if (_entryId.isEmpty()) return nullptr;
    const auto home = homeController();
    return home ? home->entryById(_entryId) : nullptr;
}

QString EntryEditActions::editText() const {
    const auto entry = resolve();
    return HtmlUtils::normalizeDisplayText(entry ? entry->entry.value_or(QString()) : QString());
}

void EntryEditActions::setSaving(bool saving) {
    if (saving == _saving) return;
    _saving = saving;
    emit savingChanged();
}

void EntryEditActions::setDeleting(bool deleting) {
    if (deleting == _deleting) return;
    _deleting = deleting;
    emit deletingChanged();
}

// The signal goes out in every layout; the phone layout also shows the message through the
// navigator.
void EntryEditActions::say(const QString &message, const QString &tone, int durationMs) {
    emit snackbar(message, tone, durationMs);
    if (!_phoneLayout) return;
    platform::Message shown;
    shown.kind = tone;
    shown.text = message;
    shown.duration = std::chrono::milliseconds(durationMs);
    platform::Navigator::instance().snackbar().show(std::move(shown));
}

void EntryEditActions::showEditSheet() {
    // The sheet receives this object as its actions property, so it works on the same entry and
    // flags.
    auto showing = platform::Navigator::instance().showBottomSheet(
        QUrl(QStringLiteral("qrc:/Quarnhold/features/analysis/EntryEditSheet.qml")),
        QVariantMap{{QStringLiteral("actions"), QVariant::fromValue<QObject *>(this)}});
    platform::fireAndForget(std::move(showing), QStringLiteral("[entry-edit] sheet"));
}

void EntryEditActions::showDeleteConfirmation() {
    platform::fireAndForget(askThenDelete(), QStringLiteral("[entry-edit] confirm"));
}

QCoro::Task<> EntryEditActions::askThenDelete() {
    QPointer<EntryEditActions> self(this);
    auto asking = platform::Navigator::instance().showDialog(
        QUrl(QStringLiteral("qrc:/Quarnhold/features/analysis/EntryDeleteDialog.qml")));
    const QVariant answer = co_await std::move(asking);
    // The object may have gone while the dialog was open. A dialog closed without an answer gives
    // an invalid QVariant, which converts to false, so nothing is deleted.
    if (!self || !answer.toBool()) co_return;
    auto deleting = self->_deleteEntry();
    co_await std::move(deleting);
}

void EntryEditActions::saveEdit(const QString &text) {
    // QCoro runs a task at once up to its first wait, and the flag is set before that, so a second
    // tap finds it set while a save is running.
    if (_saving) return;
    platform::fireAndForget(_saveEditedEntry(text), QStringLiteral("[entry-edit] save"));
}

void EntryEditActions::confirmDelete() {
    if (_deleting) return;
    platform::fireAndForget(_deleteEntry(), QStringLiteral("[entry-edit] delete"));
}

QCoro::Task<> EntryEditActions::_saveEditedEntry(QString text) {
    QPointer<EntryEditActions> self(this);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        say(EmptyText, Red, 4000);
        co_return;
    }
    const std::shared_ptr<Analysis> entry = resolve();
    // Unchanged text, apart from outer spaces, just closes the sheet: nothing is written and the
    // entry is not marked as edited.
    if (entry && trimmed == entry->entry.value_or(QString()).trimmed()) {
        emit closeEditSheet();
        co_return;
    }
    if (!entry || !entry->id || entry->id->isEmpty() || !entry->date) {
        say(CannotEdit, Red, 4000);
        co_return;
    }
    setSaving(true);
    // The edit goes to the store as a copy; the shared entry takes it once it is on this
    // computer and queued for the server, which is never waited for.
    const EntryDate editedAt = EntryDate::utc(AppCloud::agreedNow());
    Analysis edited = *entry;
    edited.entry = trimmed;
    edited.isEdited = true;
    edited.editedAt = editedAt;
    // Taken before the shared entry changes, since a later refusal restores the text, flag and
    // time from it.
    const Analysis before = *entry;
    // The server may still refuse it later: the entry then reads as stored again, unless a
    // newer edit took its place meanwhile.
    std::function<void(const QString &)> refused = [self, entry, before, trimmed, editedAt](const QString &why) {
        // Text and time together identify this edit. If A was saved and then B, a late refusal of
        // A finds B in the entry and leaves it alone.
        if (entry->entry != trimmed || entry->editedAt != editedAt) return;
        entry->entry = before.entry;
        entry->isEdited = before.isEdited;
        entry->editedAt = before.editedAt;
        // The shared entry is restored even when this object is gone; only the cache update,
        // signal and message need it.
        if (!self) return;
        self->_updateEntryInControllerCache(entry);
        emit self->entryChanged();
        self->say(UpdateFailed + why, Red, 3000);
    };
    std::optional<QString> failure;
    try {
        auto storing = StoragePrefs::updateJournalEntry(edited, std::nullopt, std::move(refused));
        co_await std::move(storing);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // The shared entry has not been touched yet, so it still holds the earlier text that goes back
    // to the device. The assignments below must stay after this branch.
    if (failure) {
        // The store writes the device copy before the cloud: put the earlier text back there.
        JournalWriter::restoreCachedEntry(*entry);
        if (!self) co_return;
        say(UpdateFailed + *failure, Red, 3000);
        setSaving(false);
        co_return;
    }
    // Done before the check on self: other holders share this entry and must see the saved text
    // even if the page was closed meanwhile.
    entry->entry = trimmed;
    entry->isEdited = true;
    entry->editedAt = editedAt;
    // Passes the entry by value, so a later edit cannot alter what is being sent, and the sheet
    // closes without waiting for it.
    platform::fireAndForget(_syncEditedPublishedEntry(*entry, editedAt), QStringLiteral("[entry-edit] public copies"));
    _updateEntryInControllerCache(entry);
    if (!self) co_return;
    emit entryChanged();
    emit closeEditSheet();
    say(Updated, Green, 2000);
    setSaving(false);
}

QCoro::Task<> EntryEditActions::_syncEditedPublishedEntry(Analysis entry, EntryDate editedAt) {
    const QString publicId = entry.publicId.value_or(QString());
    // No public id means the entry has no public copies to update.
    if (publicId.isEmpty()) co_return;
    const QString text = entry.entry.value_or(QString());
    const QString when = editedAt.toIso();
    // The two collections name the same values differently, content and editedAt here against
    // entry and edited_at below, so the maps cannot be shared.
    cloud::CloudMap post{{QStringLiteral("content"), text},
                         {QStringLiteral("isEdited"), true},
                         {QStringLiteral("editedAt"), when},
                         {QStringLiteral("updatedAt"), cloud::CloudValue::serverTimestamp()}};
    cloud::CloudMap copy{{QStringLiteral("entry"), text},
                         {QStringLiteral("isEdited"), true},
                         {QStringLiteral("edited_at"), when},
                         {QStringLiteral("updated_at"), cloud::CloudValue::serverTimestamp()}};
    // Both join the queue of unsent writes at once; only then are their answers awaited.
    auto postWrite = updatePublicCopy(QStringLiteral("quarn_feed_posts"), publicId, std::move(post));
    auto copyWrite = updatePublicCopy(QStringLiteral("journals"), publicId, std::move(copy));
    co_await std::move(postWrite);
    co_await std::move(copyWrite);
}

void EntryEditActions::_updateEntryInControllerCache(const std::shared_ptr<Analysis> &entry) {
    if (!entry || !entry->id || entry->id->isEmpty()) return;
    if (const auto home = homeController()) home->replaceEditedEntry(entry);
}

QCoro::Task<> EntryEditActions::_deleteEntry() {
    QPointer<EntryEditActions> self(this);
    const std::shared_ptr<Analysis> entry = resolve();
    // Falls back to the id that was set when no entry is found. That case then passes the id check
    // and is reported as a missing date.
    const QString id = entry ? entry->id.value_or(QString()) : _entryId;
    qDebug().noquote() << "[entry-edit] delete id:" << id << "date:" << (entry && entry->date ? entry->date->toIso() : QStringLiteral("null"))
                       << "date kind:" << (entry && entry->date ? (entry->date->isUtc() ? "utc" : "local") : "none");
    if (id.isEmpty()) {
        say(MissingId, Red, 4000);
        co_return;
    }
    if (!entry || !entry->date) {
        say(MissingDate, Red, 4000);
        co_return;
    }
    setDeleting(true);
    if (_phoneLayout) {
        platform::Modal progress;
        progress.dismissible = false;
        auto showing = platform::Navigator::instance().showDialog(
            QUrl(QStringLiteral("qrc:/Quarnhold/features/analysis/EntryDeletingDialog.qml")), {}, std::move(progress));
        // Not awaited: the dialog cannot be dismissed by the user and stays up until closeTop
        // below, so waiting for it here would block the delete.
        platform::fireAndForget(std::move(showing), QStringLiteral("[entry-edit] progress"));
    }
    // Remembered before the wait, because afterwards this object may be gone and the dialog must
    // be closed exactly when it was shown.
    const bool showedProgress = _phoneLayout;
    bool removed = false;
    std::optional<QString> error;
    try {
        auto deleting = platform::withTimeout(StoragePrefs::deleteJournalEntry(id, *entry->date, entry->publicId), DeleteLimit);
        removed = co_await std::move(deleting);
    } catch (const platform::TimeoutError &) {
        // A timeout leaves removed false and error empty, so it ends in the plain DeleteFailed
        // message; other exceptions are shown with their text.
        qDebug() << "Delete operation timed out";
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // Comes before the check on self, or the progress dialog would stay up when this object has
    // gone.
    if (showedProgress) platform::Navigator::instance().modals().closeTop();
    if (!self) co_return;
    setDeleting(false);
    if (error) {
        qDebug().noquote() << "[entry-edit] delete failed:" << *error;
        say(DeleteError + *error, Red, 5000);
        co_return;
    }
    if (!removed) {
        say(DeleteFailed, Red, 3000);
        co_return;
    }
    // Only a confirmed removal reaches this line, so a failed delete leaves the entry in the
    // lists.
    if (const auto home = homeController()) home->removeEntries(id);
    say(Deleted, Green, 2000);
    auto waiting = platform::sleepFor(LeaveDelay);
    co_await std::move(waiting);
    // The page may have been closed during the delay, so the object is checked once more before it
    // asks to leave.
    if (!self) co_return;
    emit self->leave();
    if (self->_phoneLayout && !platform::Navigator::instance().back())
        qDebug() << "[entry-edit] nothing to go back to after the delete";
}

} // namespace qh
