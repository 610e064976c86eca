#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <memory>
#include <qcorotask.h>
#include "core/analysis.h"

namespace qh {

// Edit and Delete of one journal entry, shared by the entry's reading on the phone layout and
// the desktop entry pane. The entry is the home controller's own object (picked by id from
// QML), so every journal view sees the change. An edit is applied to that object only once the
// store has taken it: a failed save leaves the entry exactly as it was.
class EntryEditActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString entryId READ entryId WRITE setEntryId NOTIFY entryChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(bool deleting READ deleting NOTIFY deletingChanged)
    // The text the edit sheet opens with.
    Q_PROPERTY(QString editText READ editText NOTIFY entryChanged)
    // The phone-layout reading: the sheet, the dialogs and the snackbars go through the app's
    // navigator, and a deleted entry's screen is closed. The desktop pane shows its own.
    Q_PROPERTY(bool phoneLayout MEMBER _phoneLayout NOTIFY entryChanged)
public:
    explicit EntryEditActions(QObject *parent = nullptr);
    ~EntryEditActions() override;

    static constexpr auto DeleteLimit = std::chrono::seconds(30);
    static constexpr auto LeaveDelay = std::chrono::milliseconds(500);

    // Texts of the two actions.
    static inline const QString EmptyText = QStringLiteral("Entry cannot be empty.");
    static inline const QString CannotEdit = QStringLiteral("Unable to edit this entry right now.");
    static inline const QString Updated = QStringLiteral("Entry updated.");
    static inline const QString UpdateFailed = QStringLiteral("Failed to update entry: ");
    static inline const QString MissingId = QStringLiteral("Entry ID is missing");
    static inline const QString MissingDate = QStringLiteral("Entry date is missing");
    static inline const QString Deleted = QStringLiteral("Story entry deleted successfully");
    static inline const QString DeleteFailed = QStringLiteral("Failed to delete journal entry. Please try again.");
    static inline const QString DeleteError = QStringLiteral("An error occurred while deleting the entry: ");

    QString entryId() const { return _entryId; }
    void setEntryId(const QString &id);
    // The entry itself, for a screen that holds it already (it need not be in the home list).
    void setEntry(std::shared_ptr<Analysis> entry);
    const std::shared_ptr<Analysis> &entry() const { return _entry; }
    bool saving() const { return _saving; }
    bool deleting() const { return _deleting; }
    QString editText() const;

    Q_INVOKABLE void saveEdit(const QString &text);
    Q_INVOKABLE void confirmDelete();
    // The phone layout's edit sheet and delete confirmation.
    Q_INVOKABLE void showEditSheet();
    Q_INVOKABLE void showDeleteConfirmation();

    QCoro::Task<> _saveEditedEntry(QString text);
    // Writes the new text into the entry's public copies that still exist; a copy that is gone
    // (deleted or taken down) stays gone. Never fails.
    static QCoro::Task<> _syncEditedPublishedEntry(Analysis entry, EntryDate editedAt);
    // The edited entry in place of the loaded one, its text in the cached map; announced.
    static void _updateEntryInControllerCache(const std::shared_ptr<Analysis> &entry);
    QCoro::Task<> _deleteEntry();

signals:
    void entryChanged();
    void savingChanged();
    void deletingChanged();
    // tone: "error" (red) or "success" (green).
    void snackbar(const QString &message, const QString &tone, int durationMs);
    // The edit sheet is done with (saved, or nothing to save).
    void closeEditSheet();
    // The entry is gone: a screen that shows only this entry closes.
    void leave();

private:
    void say(const QString &message, const QString &tone, int durationMs);
    QCoro::Task<> askThenDelete();
    void setSaving(bool saving);
    void setDeleting(bool deleting);
    std::shared_ptr<Analysis> resolve() const;

    QString _entryId;
    std::shared_ptr<Analysis> _entry;
    bool _saving = false;
    bool _deleting = false;
    bool _phoneLayout = false;
};

} // namespace qh
