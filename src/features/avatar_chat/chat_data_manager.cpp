/*
 * Reads the signed-in person's user document once per call and drops the content; the only trace
 * is a log line. Callers can await it without handling errors, since the body catches everything.
 */
#include "features/avatar_chat/chat_data_manager.h"

#include <QDebug>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/async/error_text.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"

namespace qh {

ChatDataManager &ChatDataManager::instance() {
    static ChatDataManager manager;
    return manager;
}

QCoro::Task<> ChatDataManager::initializeData() {
    try {
        const QString uid = SignedInUser::uid();
        platform::cloud::CloudDb *db = AppCloud::db();
        // Being signed out or having no database is no error here: it ends without a log line.
        if (uid.isEmpty() || !db) co_return;
        auto reading = db->doc(QStringLiteral("users/") + uid).get();
        const platform::cloud::DocumentSnapshot user = co_await std::move(reading);
        if (user.exists()) qDebug().noquote() << "User data updated successfully";
    } catch (...) {
        qDebug().noquote() << "Error updating login data: " + platform::errorText(std::current_exception());
    }
}

} // namespace qh
