/*
 * Extracts the selected avatar from the user document, either once from the cached copy or again
 * for each snapshot. Both paths go through currentAvatarOf, so a missing document, a missing key
 * and a value that is not a map give the same nullopt.
 */
#include "widgets/current_profile_feed.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include "base/streams/user_doc_stream.h"
#include "platform/cloud/db/cloud_map.h"

namespace qh {

CurrentProfileFeed::Selected CurrentProfileFeed::currentAvatarOf(const platform::cloud::CloudMap *userDocument) {
    if (!userDocument) return std::nullopt;
    const platform::cloud::CloudValue *value = userDocument->find(QStringLiteral("currentAvatar"));
    if (!value || !value->isMap()) return std::nullopt;
    // Going through JSON text turns the cloud value into plain Qt variants that share nothing with
    // the document, so the result stays usable after that document is gone.
    const std::string text = value->toMap().toJson().dump();
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object().toVariantMap();
}

CurrentProfileFeed::Selected CurrentProfileFeed::knownSelected() {
    const auto data = UserDocStream::latestData();
    return data ? currentAvatarOf(&*data) : std::nullopt;
}

platform::Subscription CurrentProfileFeed::watchSelected(std::function<void(const Selected &)> onSelected) {
    try {
        return UserDocStream::watch([onSelected = std::move(onSelected)](const UserDocStream::Snapshot &snapshot) {
            onSelected(snapshot.exists() ? currentAvatarOf(&snapshot.data()) : std::nullopt);
        });
    } catch (const std::exception &e) {
        // No cloud project (yet): the cached value is all there is.
        qDebug().noquote() << QStringLiteral("[avatar-switcher] user document unavailable: ") + QString::fromUtf8(e.what());
        // The caller gets an empty subscription and onSelected is not called from here, so
        // knownSelected() remains the source.
        return {};
    }
}

} // namespace qh
