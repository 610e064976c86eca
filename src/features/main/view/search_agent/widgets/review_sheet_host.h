#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <qcorotask.h>
#include "platform/registry/modal_host.h"

namespace qh {

// The review sheets' bottom sheet: a sheet with an optional barrier colour.
platform::Modal reviewSheetModal(const QString &barrierColor = {});

// Shows `sheet` (the view's one property "sheet") from `viewUrl` and waits until it closes;
// then, when the sheet still exists, `closed` runs and the sheet is freed.
QCoro::Task<> showReviewSheet(QPointer<QObject> sheet, const char *viewUrl, platform::Modal options,
                              std::function<void()> closed);

// The sheets' snackbar: a title, a text and a background colour, for `seconds`.
void showSheetSnack(const QString &title, const QString &text, const QString &background, int seconds);

} // namespace qh
