/*
 * Carries out what the person does on the sheet: choosing platforms, picking a time and sending
 * the decision. The buttons choose a decision word ("approve", "schedule" or "reject") and hand it
 * to handleDecision, which checks it, builds the answer with answerFor and awaits the respond
 * hook. Two flags steer this: _submitting holds off a second decision while one is on its way, and
 * _decided ends the matter once a reply succeeds. A failed reply leaves the sheet open for another
 * try, a successful one closes it.
 */
#include "features/agent_chat/turn/sheets/social_post_sheet_controller.h"
#include "features/agent_chat/turn/sheets/social_post_sheet_controller_detail.h"
#include "features/agent_chat/turn/sheets/review_sheet_host.h"

#include <QClipboard>
#include <QDebug>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "services/loops/model/post_review.h"
#include "features/agent_chat/turn/cards/post_caption_limit.h"
#include "features/agent_chat/turn/cards/social_post_media.h"
#include "features/agent_chat/turn/cards/talk_about_card.h"
#include "services/requests/request_model.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json_fields.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "services/agent/runs/contract_tables.h"
#include "services/media_tools/editor_launcher.h"
#include "services/theme/app_theme_service.h"
#include "services/publishing/video_review_service.h"

namespace qh {

namespace cloud = platform::cloud;

// ---- actions

void SocialPostSheetController::togglePlatform(const QString &id) {
    // removeOne returns false when the id is absent, so one call both tests and removes. A newly
    // chosen platform goes to the end, which keeps the list in the order of the taps.
    if (!_selected.removeOne(id)) _selected << id;
    emit changed();
    emit editsChanged();
}

void SocialPostSheetController::toggleAll() {
    const QStringList chips = chipIds();
    // With three chips and one chosen, the first call selects all three and the next clears them.
    const bool all = std::all_of(chips.begin(), chips.end(), [this](const QString &id) { return _selected.contains(id); });
    _selected = all ? QStringList() : chips;
    emit changed();
}

void SocialPostSheetController::primary() {
    // A draft with a future time is scheduled at once, a draft without one goes through the two
    // taps of postNow, and any other item is approved on the first tap.
    if (isPostDraft() && hasFutureTime()) {
        platform::fireAndForget(handleDecision(QStringLiteral("schedule")), QStringLiteral("[ApprovalSheet] decision"));
    } else if (isPostDraft()) {
        postNow();
    } else {
        platform::fireAndForget(handleDecision(QStringLiteral("approve")), QStringLiteral("[ApprovalSheet] decision"));
    }
}

void SocialPostSheetController::secondary() {
    if (isPostDraft() && hasFutureTime()) postNow();
    else if (!isPostDraft()) platform::fireAndForget(handleDecision(QStringLiteral("schedule")), QStringLiteral("[ApprovalSheet] decision"));
    // A draft without a time opens the picker: the view does, and answers through pickTime.
}

void SocialPostSheetController::reject() {
    platform::fireAndForget(handleDecision(QStringLiteral("reject")), QStringLiteral("[ApprovalSheet] decision"));
}

void SocialPostSheetController::postNow() {
    if (_submitting) return;
    // The first tap only arms the button. A second within PostNowDisarm (4 s) sends the approval;
    // after that the timer disarms it and the next tap counts as a first one again.
    if (!_postNowArmed) {
        _postNowArmed = true;
        _postNowTimer.cancel();
        QPointer self(this);
        _postNowTimer = platform::Clock::current().singleShot(PostNowDisarm, [self] {
            if (!self || self->_disposed) return;
            self->_postNowArmed = false;
            emit self->changed();
        });
        emit changed();
        return;
    }
    _postNowTimer.cancel();
    // Disarmed before the decision runs, so if handleDecision stops at a check, posting takes two
    // taps again.
    _postNowArmed = false;
    emit changed();
    platform::fireAndForget(handleDecision(QStringLiteral("approve")), QStringLiteral("[ApprovalSheet] decision"));
}

QDateTime SocialPostSheetController::pickerStart() const {
    // The dereference relies on hasFutureTime being true only when plannedTime holds a value.
    if (hasFutureTime()) return *plannedTime();
    return social_sheet_detail::localNow().addSecs(3600);
}

// Midnight today, so the picker also offers hours already gone; pickTime turns those down.
QDateTime SocialPostSheetController::pickerFirst() const { return QDateTime(social_sheet_detail::localNow().date(), QTime(0, 0)); }

QDateTime SocialPostSheetController::pickerLast() const { return social_sheet_detail::localNow().addDays(365); }

bool SocialPostSheetController::pickTime(const QDateTime &chosen) {
    if (!chosen.isValid() || _disposed) return false;
    // Seconds are dropped before the check, and the clock fields are read as local time. At
    // 10:00:30 a choice of 10:01 is refused, since 10:01:00 is not beyond 10:01:30, while 10:02
    // passes.
    const QDateTime at(chosen.date(), QTime(chosen.time().hour(), chosen.time().minute()));
    if (at.toMSecsSinceEpoch() <= social_sheet_detail::localNow().toMSecsSinceEpoch() + 60'000) {
        _snack(QStringLiteral("Pick a later time"), QStringLiteral("That time has already passed."), social_sheet_detail::Failure, 4);
        return false;
    }
    // This sends nothing yet: the time travels with a later "schedule" decision.
    _pickedTime = at;
    emit changed();
    return true;
}

ActionRequiredService::RespondArgs SocialPostSheetController::answerFor(const QString &decision, const Edits &edits,
                                                                        const QStringList &selected, const QString &pageId,
                                                                        bool viaBrowser,
                                                                        const std::optional<QDateTime> &pickedTime,
                                                                        const ActionRequiredItem &item) {
    // Text that is blank after trimming counts as not given.
    const auto orNone = [](const QString &text) -> std::optional<QString> {
        const QString t = text.trimmed();
        return t.isEmpty() ? std::nullopt : std::optional(t);
    };
    const bool publishes = decision != QLatin1String("reject");
    ActionRequiredService::RespondArgs args;
    args.approve = publishes;
    args.decision = decision;
    args.reviewId = item.reviewId;
    args.title = orNone(edits.title);
    args.description = orNone(edits.caption);
    // A blank caption falls back to the item's own description, so the answer lacks one only when
    // both are empty.
    if (!args.description && !item.description.isEmpty()) args.description = item.description;
    // Publishing sends the choice made on the sheet. A rejection sends the platforms the item came
    // with, whatever was toggled since.
    if (publishes) args.selectedPlatforms = selected;
    else if (!item.selectedPlatforms.isEmpty()) args.selectedPlatforms = item.selectedPlatforms;
    args.subreddit = orNone(edits.subreddit);
    if (!viaBrowser) args.facebookPageId = orNone(pageId);
    // Approving leaves a picked time out, which lets "post now" ignore it. Scheduling without a
    // picked time sends none.
    if (decision == QLatin1String("schedule") && pickedTime) args.scheduledTime = *pickedTime;
    return args;
}

QCoro::Task<> SocialPostSheetController::handleDecision(QString decision) {
    if (_submitting || _decided) co_return;
    const bool publishes = decision != QLatin1String("reject");
    // Only publishing has to pass the two checks, so a post can be rejected with no platform
    // chosen or with a blocker standing.
    if (publishes && isPostDraft()) {
        if (const QString why = blocker(); !why.isEmpty()) {
            _snack(QStringLiteral("Not ready yet"), why, social_sheet_detail::Failure, 4);
            co_return;
        }
    }
    if (publishes && _selected.isEmpty()) {
        _snack(QStringLiteral("Select platforms"), QStringLiteral("Choose at least one platform to publish to"),
               QStringLiteral("#E6FF9800"), 3);
        co_return;
    }
    // Set before the first suspension, so a second tap during the request returns at the top.
    _submitting = true;
    _saveTimer.cancel();
    emit changed();
    // The answer is fixed here; typing while the request runs does not change it.
    const ActionRequiredService::RespondArgs args =
        answerFor(decision, edits(), _selected, _pageId, viaBrowser(), _pickedTime, _item);
    // The sheet can be destroyed while the reply is awaited, so no member may be touched
    // afterwards until this pointer is tested.
    QPointer self(this);
    ActionRequiredResponse reply;
    QString failure;
    try {
        auto sending = _hooks.respond(_item.eventId, args);
        reply = co_await std::move(sending);
    } catch (const std::exception &e) {
        // An exception with an empty message gives an empty but non-null string, so the isNull
        // test below still recognises the failure.
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    // A reply that threw leaves the sheet answerable again rather than stuck with its buttons off.
    if (!failure.isNull()) {
        _submitting = false;
        emit changed();
        _snack(QStringLiteral("Error"), QStringLiteral("Failed to process: ") + failure, QStringLiteral("#E6FF6B6B"), 3, true);
        co_return;
    }
    // The request got through but was refused. _decided stays false, so the person can try again.
    if (!reply.success) {
        _submitting = false;
        emit changed();
        const QString text = reply.message.isEmpty() ? QStringLiteral("Something went wrong. Please try again.") : reply.message;
        _snack(QStringLiteral("Publishing failed"), text, social_sheet_detail::Failure, 5);
        co_return;
    }
    // Set before _submitting is cleared, so a handler of changed() cannot start another decision
    // in between.
    _decided = true;
    _submitting = false;
    emit changed();
    const QString title = decision == QLatin1String("schedule") ? QStringLiteral("Post scheduled")
                          : publishes                          ? QStringLiteral("Post approved")
                                                               : QStringLiteral("Post rejected");
    _snack(title, reply.message, social_sheet_detail::Success, 3);
    _close();
}

void SocialPostSheetController::_snack(const QString &title, const QString &text, const QString &background, int seconds,
                                       bool top) {
    if (_hooks.snack) {
        _hooks.snack(title, text, background, seconds);
        return;
    }
    showSheetSnack(title, text, background, seconds, top);
}

void SocialPostSheetController::discuss() { _hooks.talk(_item); }

// The signal goes out with or without a close hook. Without one the navigator closes its topmost
// modal, which therefore has to be this sheet.
void SocialPostSheetController::_close() {
    emit closeRequested();
    if (_hooks.close) _hooks.close();
    else platform::Navigator::instance().modals().closeTop();
}

} // namespace qh
