#include "services/requests/whats_app_send_words.h"
#include <QStringList>

namespace qh {

namespace {
QString bodyOf(const ActionRequiredItem &item) { return item.description.isEmpty() ? item.body : item.description; }
QStringList linesOf(const ActionRequiredItem &item) { return bodyOf(item).split(QLatin1Char('\n')); }
} // namespace

bool WhatsAppSendWords::isSend(const ActionRequiredItem &item) {
    return item.widgetConfig.approvalKind == QLatin1String("whatsapp_send");
}

QString WhatsAppSendWords::heading(const ActionRequiredItem &item) { return linesOf(item).front().trimmed(); }

QString WhatsAppSendWords::attachment(const ActionRequiredItem &item) {
    for (const QString &line : linesOf(item))
        if (line.startsWith(QLatin1String("Attachment: "))) return line.trimmed();
    return {};
}

QString WhatsAppSendWords::text(const ActionRequiredItem &item) {
    if (item.widgetConfig.text) return *item.widgetConfig.text;
    const QStringList lines = linesOf(item);
    qsizetype end = lines.size();
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (lines[i].startsWith(QLatin1String("It goes only if"))) {
            end = i;
            break;
        }
    if (end > 1 && lines[end - 1].startsWith(QLatin1String("Attachment: "))) --end;
    if (end <= 1) return {};
    QString message = lines.mid(1, end - 1).join(QLatin1Char('\n')).trimmed();
    if (message.startsWith(QChar(0x201C)) || message.startsWith(QLatin1Char('"'))) message.remove(0, 1);
    if (message.endsWith(QChar(0x201D)) || message.endsWith(QLatin1Char('"'))) message.chop(1);
    return message;
}

std::optional<QString> WhatsAppSendWords::editedForYes(const QString &message, const QString &boxText, bool configHasText) {
    const QString box = boxText.trimmed();
    if (configHasText) return box.isEmpty() ? std::nullopt : std::optional(box);
    return box != message.trimmed() ? std::optional(box) : std::nullopt;
}

} // namespace qh
