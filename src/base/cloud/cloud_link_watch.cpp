/*
 * Turns the database's link state into change signals. A timer and the database's own notice both
 * lead to check(), which compares a fresh reading with the stored one, so repeated news of the
 * same state emits nothing.
 */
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
    // The guarded pointer turns a callback that outlives the watch into a no-op.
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
    const platform::cloud::CloudDb *db = AppCloud::db();
    const QString refusal = !up && db ? db->linkRefusal() : QString();
    const bool refusalMoved = refusal != _refusal;
    // Stored before either signal goes out, so a slot on onlineChanged already reads the matching
    // refusal.
    _refusal = refusal;
    if (up != _online) {
        _online = up;
        emit onlineChanged(up);
    }
    if (refusalMoved) emit refusalChanged();
}

} // namespace qh
