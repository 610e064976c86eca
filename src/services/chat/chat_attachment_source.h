#pragma once

namespace qh {

// Where attachments are picked from; the desktop uses files.
enum class ChatAttachmentSource { camera, gallery, files };

} // namespace qh
