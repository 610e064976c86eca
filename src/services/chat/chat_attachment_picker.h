#pragma once
#include <functional>
#include "services/chat/chat_attachment_source.h"

namespace qh {

// Which source a chat attachment comes from. This is a desktop: always the files, handed to the
// callback at once, with no choice shown; the callback's own work goes on after this returns.
void openChatAttachmentPicker(const std::function<void(ChatAttachmentSource)> &onSource);

} // namespace qh
