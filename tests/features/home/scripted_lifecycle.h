#pragma once
#include "features/home/app_lifecycle_source.h"

namespace qh::test {

// The app's foreground state, moved by the test.
class ScriptedLifecycle final : public AppLifecycleSource {
public:
    State current = State::Resumed;
    State state() const override { return current; }
    void go(State s) {
        current = s;
        emit stateChanged(s);
    }
};

} // namespace qh::test
