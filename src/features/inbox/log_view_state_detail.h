#pragma once
#include <QLoggingCategory>
#include <QString>
#include <optional>
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/time/clock.h"

Q_DECLARE_LOGGING_CATEGORY(lcLogView)

// What the inbox list's sources share; defined in log_view_state.cpp.
namespace qh::log_view_detail {

// A conversation id from the cache names one document: one plain path segment.
bool oneSegment(const QString &id);
platform::cloud::CollectionReference conversationsOf(platform::cloud::CloudDb &db, const QString &uid);
QString textOf(const platform::cloud::CloudMap &data, const char *key);
QString previewOf(const platform::cloud::CloudMap &data);
// "lastUpdated" as ISO-8601, else "updated_at" as a database time or ISO-8601 text.
std::optional<platform::Timestamp> activityOf(const platform::cloud::CloudMap &data);
// A whole count; a count stored as anything else fails the load that reads it.
std::optional<qint64> countOf(const platform::cloud::CloudMap &data, const char *key);

} // namespace qh::log_view_detail
