#pragma once
#include <QObject>

#include "platform/async/subscription.h"

namespace qh::platform::cloud::detail {
class DbCore;
}

namespace qh::server {

// Gives feed posts their time keys as they are written: after each run of writes that touched
// the posts, one pass keys what changed (FeedPostTime::keepKeys), so that a timeline page finds
// them keyed and reads the index alone, however many were written before it. The page still
// keys whatever this has not reached (a write of another server process, a pass that failed).
class FeedPostKeys : public QObject {
    Q_OBJECT
public:
    explicit FeedPostKeys(platform::cloud::detail::DbCore &db, QObject *parent = nullptr);

private:
    void keep();

    platform::cloud::detail::DbCore &_db;
    platform::Subscription _writes;
    bool _queued = false;
};

} // namespace qh::server
