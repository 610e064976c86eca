/*
 * Picks the toast by colour alone; the colour is not passed on, and the result is always true.
 */
#include "widgets/zq_toast.h"

#include "kit/controls/custom_toast.h"

namespace qh {

QCoro::Task<bool> ZqToast::show(QString message, std::optional<QColor> backgroundColor) {
    if (ToastPalette::looksLikeError(backgroundColor))
        showErrorToast(message);
    else
        showInfoToast(message);
    co_return true;
}

} // namespace qh
