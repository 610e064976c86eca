#pragma once
#include <QString>

namespace qh {

// A markdown message as one line of plain text: escapes kept, code fences, images, links,
// headings, quotes, bullets, rules and emphasis markers taken out, white space collapsed.
QString markdownToPreview(const QString &text);

} // namespace qh
