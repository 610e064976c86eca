/*
 * Takes a journal entry draft from display to answer. show opens the sheet, the view edits the
 * entry, and approve or reject starts handleDecision, which builds the arguments with answerFor,
 * awaits the respond hook, then closes the sheet or reports the failure. _submitting stops a
 * second decision while one is running, and _closed makes a late reply end quietly. Where no hook
 * is given, closing and messages go through the Navigator.
 */
#include "features/agent_chat/turn/sheets/journal_entry_approval_sheet_controller.h"
#include "features/agent_chat/turn/sheets/review_sheet_host.h"

#include <QPointer>
#include <QUrl>
#include "platform/async/fire_and_forget.h"
#include "platform/registry/message_host.h"
#include "platform/registry/modal_host.h"
#include "platform/registry/navigator.h"
#include "services/theme/app_theme_service.h"

namespace qh {

namespace {

QString themeInk() { return AppThemeService::fromRegistry().isLightMode() ? QStringLiteral("#FF1A1A2E") : QStringLiteral("#FFFFFFFF"); }

// Turns "#RRGGBB" and an opacity percentage into "#AARRGGBB". For "#FF6B6B" at 90, 229.5 rounds to
// 230, hex E6, giving "#E6FF6B6B". The zero padding keeps a small alpha at two digits; without it
// the colour would have the wrong length.
QString at(const char *rgb, int percent) {
    return QStringLiteral("#%1%2").arg(qRound(255 * percent / 100.0), 2, 16, QLatin1Char('0')).arg(QString::fromLatin1(rgb + 1)).toUpper();
}

} // namespace

JournalEntryApprovalSheetController::JournalEntryApprovalSheetController(ActionRequiredItem item, Hooks hooks, QObject *parent)
    : QObject(parent), _item(std::move(item)), _hooks(std::move(hooks)) {
    // respond is filled here because handleDecision calls it untested; close and snack may stay
    // empty and are tested where they are used.
    if (!_hooks.respond) _hooks.respond = &ReviewAnswer::send;
    _entry = _item.description.isEmpty() ? _item.body : _item.description;
}

QCoro::Task<> JournalEntryApprovalSheetController::show(ActionRequiredItem item) {
    QPointer sheet(new JournalEntryApprovalSheetController(std::move(item)));
    const platform::Modal options = reviewSheetModal(QStringLiteral("#B3000000"));
    // Lets the host mark a close that did not come through _close, so that handleDecision drops a
    // reply arriving afterwards.
    const std::function<void()> closed = [sheet] { sheet->_closed = true; };
    co_await showReviewSheet(sheet.data(), kViewUrl, options, closed);
}

QString JournalEntryApprovalSheetController::avatarBadge() const {
    return _item.avatarName.isEmpty() ? QStringLiteral("Avatar") : _item.avatarName;
}

void JournalEntryApprovalSheetController::setEntry(const QString &text) {
    // Stops the echo when a bound text field writes back the value it was just given.
    if (_entry == text) return;
    _entry = text;
    emit entryChanged();
}

ActionRequiredService::RespondArgs JournalEntryApprovalSheetController::answerFor(const QString &decision, const QString &text,
                                                                                  const ActionRequiredItem &item) {
    ActionRequiredService::RespondArgs args;
    args.approve = decision == QLatin1String("approve");
    args.decision = decision;
    const QString edited = text.trimmed();
    // Text "  Good day " is sent as "Good day"; text cleared to blanks falls back to the item's
    // description, and if that is empty too the field stays unset.
    const QString description = edited.isEmpty() ? item.description : edited;
    if (!description.isEmpty()) args.description = description;
    if (!item.reviewId.isEmpty()) args.reviewId = item.reviewId;
    if (!item.selectedPlatforms.isEmpty()) args.selectedPlatforms = item.selectedPlatforms;
    return args;
}

// QML cannot await the task, so this returns at once and the outcome shows through changed and the
// snackbar.
void JournalEntryApprovalSheetController::approve() {
    platform::fireAndForget(handleDecision(QStringLiteral("approve")), QStringLiteral("[JournalEntrySheet] decision"));
}

void JournalEntryApprovalSheetController::reject() {
    platform::fireAndForget(handleDecision(QStringLiteral("reject")), QStringLiteral("[JournalEntrySheet] decision"));
}

// The decision is taken by value because it is read again after the await, when the caller's
// string may be gone.
QCoro::Task<> JournalEntryApprovalSheetController::handleDecision(QString decision) {
    if (_submitting || _closed) co_return;
    // Set before anything is awaited, so a second tap already finds it true and ends at the check
    // above.
    _submitting = true;
    emit changed();
    // The sheet can be destroyed while the answer is pending. After the await, members are reached
    // only through this pointer, which turns null in that case.
    QPointer self(this);
    try {
        auto answering = _hooks.respond(_item.eventId, answerFor(decision, _entry, _item));
        const ActionRequiredResponse response = co_await std::move(answering);
        if (!self || self->_closed) co_return;
        if (!response.success) {
            // A refusal keeps the sheet and the person's text; it only says so.
            self->_submitting = false;
            emit self->changed();
            self->_snack(QStringLiteral("Action Failed"), response.message, at(Red, 90), themeInk());
            co_return;
        }
        // _submitting is left true on success, so no further answer can start from this sheet.
        self->_close();
        if (decision == QLatin1String("approve"))
            self->_snack(QStringLiteral("Journal Entry Approved"), QStringLiteral("Entry saved to your journal with AI analysis!"),
                         at(Green, 90), QStringLiteral("#FF000000"));
        else
            self->_snack(QStringLiteral("Journal Entry Rejected"), QStringLiteral("Journal entry draft rejected."),
                         AppThemeService::fromRegistry().cardColor().name(QColor::HexArgb).toUpper(), themeInk());
    } catch (const std::exception &e) {
        // The same check as after the await, since a failure can also arrive once the sheet is
        // gone. Past it, clearing _submitting lets the person try again with the text intact.
        if (!self || self->_closed) co_return;
        self->_submitting = false;
        emit self->changed();
        self->_snack(QStringLiteral("Error"), QStringLiteral("Failed to process: ") + QString::fromUtf8(e.what()), at(Red, 85), themeInk());
    }
}

void JournalEntryApprovalSheetController::closeSheet() { _close(); }

void JournalEntryApprovalSheetController::_close() {
    if (_closed) return;
    // Set before the close call, so a repeated or nested call returns early; a second closeTop
    // could take down whatever modal lies beneath.
    _closed = true;
    if (_hooks.close) _hooks.close();
    else platform::Navigator::instance().modals().closeTop();
}

void JournalEntryApprovalSheetController::_snack(const QString &title, const QString &text, const QString &background, const QString &ink) {
    if (_hooks.snack) {
        _hooks.snack(title, text, background, ink);
        return;
    }
    platform::Message message;
    message.kind = QStringLiteral("snackbar");
    message.title = title;
    message.text = text;
    message.duration = std::chrono::seconds(3);
    message.style.insert(QStringLiteral("background"), background);
    message.style.insert(QStringLiteral("textColor"), ink);
    message.style.insert(QStringLiteral("position"), QStringLiteral("top"));
    message.style.insert(QStringLiteral("margin"), 12);
    message.style.insert(QStringLiteral("radius"), 12);
    platform::Navigator::instance().snackbar().show(std::move(message));
}

} // namespace qh
