/*
 * Asks the navigator for a bottom sheet holding the Source view; show() starts open() without
 * waiting, for callers in QML that cannot await.
 */
#include "features/avatar_setup/context_sense_sheet.h"

#include <QUrl>
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"

namespace qh {

QCoro::Task<> ContextSenseSheet::open() {
    auto showing = platform::Navigator::instance().showBottomSheet(QUrl(QString::fromLatin1(Source)));
    co_await std::move(showing);
}

void ContextSenseSheet::show() { platform::fireAndForget(open(), QStringLiteral("[context sense] open")); }

} // namespace qh
