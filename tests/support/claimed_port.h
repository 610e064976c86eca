#pragma once

namespace qh::test {

// A loopback port for a program the test starts that binds it itself (the agent's browser, the
// browser worker, a server script), or one the app is told to bind. A port picked with port 0
// and released can be handed to another process before the program binds it; this one comes
// from below the range the OS hands out (for port 0 and outgoing connections), and test
// processes on this computer hold their claims by name, so none takes another's. The claim
// lasts as long as the object.
class ClaimedPort {
public:
    ClaimedPort();
    ~ClaimedPort();
    ClaimedPort(const ClaimedPort &) = delete;
    ClaimedPort &operator=(const ClaimedPort &) = delete;

    // 0 when no port below the OS's range was free.
    int number() const { return _port; }

private:
    int _claim = -1;
    int _port = 0;
};

} // namespace qh::test
