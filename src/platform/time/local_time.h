#pragma once
#include <QDateTime>
#include <QHash>
#include "platform/time/timestamp.h"

namespace qh::platform {

// The local date and time of an instant. Every plain conversion has the C library check the
// zone file on disk, which dominated a pass over a board's tiles; inside a LocalTimePass the
// zone's offset is read once per quarter hour of instants and reused. A pass is short, so a
// zone change during one shows from the next.
QDateTime localTime(Timestamp t);

// Opens a pass on this thread for its scope; passes nest (the outermost one serves).
class LocalTimePass {
public:
    LocalTimePass();
    ~LocalTimePass();
    LocalTimePass(const LocalTimePass &) = delete;
    LocalTimePass &operator=(const LocalTimePass &) = delete;

private:
    friend QDateTime localTime(Timestamp t);
    bool _outermost;
    // Quarter hours since the epoch to their offset in seconds; none where the offset changes
    // inside the quarter hour, which is then converted instant by instant.
    QHash<qint64, std::optional<int>> _offsets;
};

} // namespace qh::platform
