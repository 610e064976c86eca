/*
 * Reports files as the source at once, ignoring an empty callback.
 */
#include "services/chat/chat_attachment_picker.h"

namespace qh {

void openChatAttachmentPicker(const std::function<void(ChatAttachmentSource)> &onSource) {
    if (onSource) onSource(ChatAttachmentSource::files);
}

} // namespace qh
