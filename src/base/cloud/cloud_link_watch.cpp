#include "base/cloud/cloud_link_watch.h"

#include <QPointer>

#include "base/cloud/app_cloud.h"
#include "platform/cloud/db/cloud_db.h"

namespace qh {

namespace {
bool linkUp() {
    const platform::cloud::CloudDb *db = AppCloud::db();
    return db && db->isOnline();
}
} // namespace

CloudLinkWatch::CloudLinkWatch(QObject *parent) : QObject(parent), _online(linkUp()) {
    _poll = platform::Clock::current().periodic(Interval, [self = QPointer(this)] {
        if (self) self->check();
    });
    if (const platform::cloud::CloudDb *db = AppCloud::db())
        _told = db->onOnlineChanged([self = QPointer(this)](bool) {
            if (self) self->check();
        });
}

CloudLinkWatch::~CloudLinkWatch() { _poll.cancel(); }

void CloudLinkWatch::check() {
    const bool up = linkUp();
    if (up == _online) return;
    _online = up;
    emit onlineChanged(up);
}

} // namespace qh
