#pragma once
#include <QString>

namespace qh {

// A raw tool request title ("Run img_generate(…)") in words ("Generate an image(…)"); any
// other text is returned as it is.
QString permissionTitle(const QString &text);

// A gate's machine reason as a sentence for the person; an unknown reason is returned trimmed.
QString plainReason(const QString &reason);

} // namespace qh
