#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <qcorotask.h>
#include "platform/registry/modal_host.h"
#include "services/activity/action_required_service.h"

namespace qh {

// The review sheets' bottom sheet: a sheet with an optional barrier colour.
platform::Modal reviewSheetModal(const QString &barrierColor = {});

// Shows `sheet` (the view's one property "sheet") from `viewUrl` and waits until it closes;
// then, when the sheet still exists, `closed` runs and the sheet is freed.
QCoro::Task<> showReviewSheet(QPointer<QObject> sheet, const char *viewUrl, platform::Modal options,
                              std::function<void()> closed);

// The sheets' snackbar: a title, a text and a background colour, for `seconds`.
void showSheetSnack(const QString &title, const QString &text, const QString &background, int seconds, bool top = false);

// How a sheet that answers through the chat sends its answer. The app registers the chat's
// way (it marks the event as being answered and keeps it out of the pending list for a while
// once the server took it); without it the answer goes straight to the server.
struct ReviewAnswer {
    std::function<QCoro::Task<ActionRequiredResponse>(QString eventId, ActionRequiredService::RespondArgs args)> respond;

    // The registered answer, looked up when the sheet answers, else ActionRequiredService::respond.
    static QCoro::Task<ActionRequiredResponse> send(QString eventId, ActionRequiredService::RespondArgs args);
};

} // namespace qh
