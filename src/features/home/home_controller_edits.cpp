/*
 * Keeps the home list in step with changes to single entries: records are swapped in by id, failed
 * ids are marked and a screen's checkboxes are reset. An edit reaches both _entries and the stored
 * maps in _allEntryMaps, while replaceEntry changes the list alone.
 */
#include "features/home/home_controller.h"

#include <QPointer>
#include <algorithm>

namespace qh {

std::shared_ptr<Analysis> HomeController::entryById(const QString &id) const {
    for (const auto &record : _entries)
        if (record->id == id) return record;
    return nullptr;
}

void HomeController::replaceEditedEntry(const std::shared_ptr<Analysis> &entry) {
    if (!entry || !entry->id || entry->id->isEmpty()) return;
    const QString id = *entry->id;
    for (auto &record : _entries)
        if (record->id == id) {
            record = entry;
            break;
        }
    // Runs even when the loop above found nothing: an entry can have a stored map without being
    // among the loaded records.
    for (Json &map : _allEntryMaps) {
        const Json *stored = map.is_object() && map.contains("id") ? &map["id"] : nullptr;
        // An id stored as a number still matches, as 42 dumps to "42". A missing id gives empty
        // text, which cannot equal the non-empty id checked above.
        const QString storedId = !stored ? QString()
                                 : stored->is_string() ? QString::fromStdString(stored->get<std::string>())
                                                       : QString::fromStdString(stored->dump());
        if (storedId != id) continue;
        map["entry"] = entry->entry.value_or(QString()).toStdString();
        map["isEdited"] = true;
        map["edited_at"] = entry->editedAt ? Json(entry->editedAt->toIso().toStdString()) : Json(nullptr);
        _storedMapsChanged();
        break;
    }
    update();
}

void HomeController::replaceEntry(const QString &entryId, std::shared_ptr<Analysis> replacement) {
    for (auto &record : _entries)
        if (record->id == entryId) {
            record = std::move(replacement);
            update();
            return;
        }
}

void HomeController::markFailed(const QString &entryId) {
    if (!_wrongIndex.contains(entryId)) _wrongIndex << entryId;
    update();
}

void HomeController::initializeCheckboxes(int count, const QList<std::int64_t> &selected) {
    // A negative count gives an empty list. With count 3 and selected 1 and 5, only box 1 is
    // ticked.
    _checkboxes = QList<bool>(std::max(0, count), false);
    for (std::int64_t index : selected)
        if (index >= 0 && index < count) _checkboxes[index] = true;
    // Called while a screen builds: the rebuild waits for the frame to end.
    QMetaObject::invokeMethod(this, [self = QPointer(this)] { if (self) self->update(); }, Qt::QueuedConnection);
}

} // namespace qh
