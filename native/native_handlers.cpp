#include "native_handlers.h"

#include "platform/channels/messenger.h"

namespace qh::native {

void registerNativeHandlers(platform::channels::Messenger &messenger) {
    // No native handlers yet. A channel left without one answers "missing plug-in", which
    // App's callers treat as a host without the native side.
    Q_UNUSED(messenger);
}

} // namespace qh::native
