#pragma once

namespace qh {

// The life-track service's start. Life tracking reads the phone's motion sensors; the
// desktop has none, so its start does nothing here.
class LifeTrackService {
public:
    LifeTrackService() = delete;
    static void start() {}
};

} // namespace qh
