/*
 * Finds the chat's conversation source through the registry, where start-up registers it.
 */
#include "features/loops/board/chat_titles.h"

#include "platform/registry/registry.h"

namespace qh {

std::shared_ptr<ChatTitles> ChatTitles::registered() { return platform::Registry::instance().tryFind<ChatTitles>(); }

} // namespace qh
