/*
 * Cuts a text at its separator lines into trimmed posts, accepting both CRLF and LF line ends.
 */
#include "platform/text/thread_parts.h"

namespace qh::platform::text {

QStringList threadParts(const QString &content) {
    QStringList parts;
    QStringList current;
    const auto close = [&] {
        if (const QString part = current.join(u'\n').trimmed(); !part.isEmpty()) parts << part;
        current.clear();
    };
    QString text = content;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (const QString &line : text.split(u'\n')) {
        if (line.trimmed() == QLatin1String("---")) close();
        else current << line;
    }
    // The last post has no separator after it, so it is closed here.
    close();
    if (parts.isEmpty()) parts << content;
    return parts;
}

} // namespace qh::platform::text
