#pragma once
#include <QString>
#include <QStringList>

namespace qh::platform::text {

// A thread is written as its posts with a line of "---" between them: the posts, each trimmed,
// empty ones left out, in order. Text without such a line is one post; blank text gives itself.
QStringList threadParts(const QString &content);

} // namespace qh::platform::text
