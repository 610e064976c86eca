#include "server/feed/feed_post_keys.h"

#include "platform/cloud/db/db_core.h"
#include "server/feed/feed_post_time.h"

namespace qh::server {

namespace {

// "quarn_feed_posts/<id>": a post itself, not a document under one.
bool isPost(const QString &path) {
    const QString &collection = FeedPostTime::collection();
    return path.size() > collection.size() + 1 && path.startsWith(collection) && path[collection.size()] == u'/' &&
           path.indexOf(u'/', collection.size() + 1) < 0;
}

} // namespace

FeedPostKeys::FeedPostKeys(platform::cloud::detail::DbCore &db, QObject *parent) : QObject(parent), _db(db) {
    _writes = _db.observeServerWrites([this](const std::vector<std::pair<QString, platform::cloud::detail::DocPtr>> &written) {
        if (_queued) return;
        bool any = false;
        for (const auto &[path, doc] : written) any = any || (doc && isPost(path));
        if (!any) return;
        // Not inside the write: the pass writes keys of its own.
        _queued = true;
        QMetaObject::invokeMethod(this, &FeedPostKeys::keep, Qt::QueuedConnection);
    });
}

void FeedPostKeys::keep() {
    _queued = false;
    FeedPostTime::keepKeys(_db);
}

} // namespace qh::server
