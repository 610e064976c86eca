// The live progress of a loop run's thread, written by the runner while the run streams.
#include "services/loops/loops_repository.h"

#include "base/cloud/app_cloud.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "services/chat/thread_documents.h"

namespace qh {

QCoro::Task<bool> LoopsRepository::writeProgress(QString claimId, QString conversationId, Json progress) {
    auto *auth = AppCloud::auth();
    auto *db = AppCloud::db();
    if (!auth || !auth->currentUser() || !db) co_return false;
    const QString uid = auth->currentUser()->uid;
    const QString id = ThreadDocuments::conversationIdFor(conversationId.trimmed());
    // The id comes from the server's claim: it names one document, never a path.
    if (id.isEmpty() || id.contains(u'/') || id == QLatin1String(".") || id == QLatin1String("..")) co_return false;
    const platform::cloud::DocumentReference ref = db->doc(QStringLiteral("users/%1/conversations/%2").arg(uid, id));
    Json value = progress.is_object() ? progress : Json::object();
    value["claim_id"] = claimId.toStdString();
    auto written = std::make_shared<bool>(false);
    auto handler = [ref, value, written](platform::cloud::Transaction &tx) -> QCoro::Task<> {
        const platform::cloud::DocumentSnapshot doc = co_await tx.get(ref);
        *written = false;
        // A thread that is gone is not brought back by a late progress write.
        if (!doc.exists()) co_return;
        Json fields = Json::object();
        fields["streamingProgress"] = value;
        tx.update(ref, platform::cloud::CloudMap::fromJson(fields));
        *written = true;
    };
    auto running = db->runTransaction(std::move(handler));
    co_await std::move(running);
    const bool done = *written;
    co_return done;
}

} // namespace qh
