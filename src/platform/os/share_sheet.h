#pragma once
#include <QString>

namespace qh::platform {

// This computer has no share sheet: a share puts its text on the clipboard, ready to paste
// anywhere. A subject rides along in the rich-text form, as the heading a mail composer or an
// editor pastes above the text; a plain paste gets the text alone. False without a clipboard.
bool shareText(const QString &text, const QString &subject = {});

} // namespace qh::platform
