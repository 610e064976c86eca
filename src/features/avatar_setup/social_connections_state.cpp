/*
 * Turns the map of social handles into display rows, each worked out anew whenever rows is read.
 * The map is first converted to the Json type, then accountRows() sorts, filters and labels it,
 * and rows() adds the platform's display name.
 */
#include "features/avatar_setup/social_connections_state.h"

#include <QJsonDocument>
#include <QJsonObject>
#include "services/loops/model/post_review.h"
#include "platform/json_fields.h"

namespace qh {

QList<SocialConnectionsState::Row> SocialConnectionsState::accountRows(const Json &handles, const QString &avatarName) {
    QList<Row> rows;
    if (!handles.is_object()) return rows;
    // Only the keys are collected here, because sortPlatforms() takes an array of platform ids;
    // the handle values are looked up again by id below.
    Json keys = Json::array();
    for (auto it = handles.begin(); it != handles.end(); ++it) keys.push_back(it.key());
    static const QStringList kept = {QStringLiteral("x"),        QStringLiteral("instagram"), QStringLiteral("youtube"),
                                     QStringLiteral("linkedin"), QStringLiteral("reddit"),    QStringLiteral("facebook")};
    for (const QString &id : PostReview::sortPlatforms(keys)) {
        if (!kept.contains(id)) continue;
        const std::optional<QString> label =
            PostReview::accountLabel(Json(id.toStdString()), json::valueOf(handles, id.toStdString()), avatarName);
        // A platform without a usable label gets no row at all rather than a blank line.
        if (!label || label->isEmpty()) continue;
        rows << Row{id, *label};
    }
    return rows;
}

QVariantList SocialConnectionsState::rows() const {
    // The conversion goes through JSON text. With exceptions switched off, a failed parse yields a
    // discarded value, which is replaced by an empty object and so gives no rows.
    const Json handles = Json::parse(QJsonDocument(QJsonObject::fromVariantMap(_socialHandles)).toJson().toStdString(),
                                     nullptr, false);
    QVariantList list;
    for (const Row &row : accountRows(handles.is_discarded() ? Json::object() : handles, _avatarName))
        list << QVariantMap{{"id", row.id}, {"name", PostReview::platformName(Json(row.id.toStdString()))}, {"label", row.label}};
    return list;
}

} // namespace qh
