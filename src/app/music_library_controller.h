#pragma once

namespace qh {

// The music screens' controller; created by those screens, removed at sign-out.
class MusicLibraryController {
public:
    MusicLibraryController() = default;
};

} // namespace qh
