#pragma once
#include <QDateTime>
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh::platform::cloud {
class DocumentSnapshot;
}

// What the post sheet's sources share; defined in social_post_sheet_controller.cpp.
namespace qh::social_sheet_detail {

extern const QString Quarnhold;
extern const QString Success;
extern const QString Failure;

void approvalLog(const QString &line);
std::optional<QString> signedInUid();
Json jsonOf(const platform::cloud::DocumentSnapshot &snap);
QDateTime localNow();

} // namespace qh::social_sheet_detail
