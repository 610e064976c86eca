#pragma once

namespace qh::platform::channels {
class Messenger;
}

namespace qh::native {

// Installs the executable's own channel handlers on the messenger before App starts.
void registerNativeHandlers(platform::channels::Messenger &messenger);

} // namespace qh::native
