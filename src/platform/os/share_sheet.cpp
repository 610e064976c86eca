/*
 * Shares by copying to the clipboard: plain text, plus HTML headed by the subject unless that is
 * blank.
 */
#include "platform/os/share_sheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace qh::platform {

namespace {
// Escaped first, or the added tags would be escaped too: "a<b\nc" gives "a&lt;b<br>c".
QString htmlLines(const QString &text) { return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")); }
} // namespace

bool shareText(const QString &text, const QString &subject) {
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    auto *data = new QMimeData;
    data->setText(text);
    if (!subject.trimmed().isEmpty())
        data->setHtml(QStringLiteral("<p><b>") + htmlLines(subject) + QStringLiteral("</b></p><p>") + htmlLines(text) +
                      QStringLiteral("</p>"));
    // The clipboard takes ownership of data here.
    clipboard->setMimeData(data);
    return true;
}

} // namespace qh::platform
