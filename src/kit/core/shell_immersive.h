#pragma once

namespace qh {

// The shell's immersive flag as pages below the shell see it: while it is set the frame hides
// its chrome and the page fills the window. The shell controller registers itself under it.
class ShellImmersive {
public:
    virtual ~ShellImmersive() = default;
    virtual void setImmersive(bool immersive) = 0;
};

} // namespace qh
