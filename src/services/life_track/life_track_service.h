#pragma once

namespace qh {

// The life-track service's start. Life tracking reads the phone's motion sensors; the
// desktop has none, so its start does nothing here.
// Still to come: the track buffer, track points and their preferences (its start stays empty on this computer).
class LifeTrackService {
public:
    LifeTrackService() = delete;
    static void start() {}
};

} // namespace qh
