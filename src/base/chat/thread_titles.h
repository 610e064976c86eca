#pragma once
#include <QList>
#include <QString>

#include "base/chat/title_file.h"

// Thread titles for messages that carry only attachments, and the sentence that stands in for
// such a message when it goes to the agent.
namespace qh {

// Sent to the agent in place of a message made of attachments only.
extern const QString attachmentOnlyPlaceholder;

// The trimmed text; when empty, the placeholder if there are attachments, else "".
QString agentMessageText(const QString &text, bool hasAttachments);
// The trimmed text, or "" for the placeholder (so it never becomes a title).
QString messageWords(const QString &text);
// "3 files", "2 photos", "Document: report.pdf", "Photo", … or "" without files.
QString filesTitle(const QList<TitleFile> &files);

// "image", "video", "audio" or "document".
QString _kindOf(const TitleFile &file);
// The display name: the title, else the address's last path segment, decoded, without a
// leading upload stamp.
QString _nameOf(const TitleFile &file);
// The address up to, not including, the first "?" or "#".
QString _pathOf(const QString &url);

} // namespace qh
