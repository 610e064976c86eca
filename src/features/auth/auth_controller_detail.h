#pragma once
#include <QString>
#include <exception>
#include <optional>
#include "platform/cloud/db/cloud_map.h"

namespace qh::platform::cloud {
class CloudAuth;
class CloudException;
class DocumentReference;
}

// What the sign-in controller's sources share; defined in auth_controller.cpp.
namespace qh::auth_detail {

void authLog(const QString &line);
QString authErrorText(const std::exception &e);
// Personal data stays out of the log: only which fields a document holds.
QString keysOf(const platform::cloud::CloudMap &data);
// The code of a cloud-authentication failure, none for any other error.
std::optional<QString> authCode(const std::exception &e);
const platform::cloud::CloudException *asAuthError(const std::exception &e);
platform::cloud::CloudAuth &openAuth();
void closeSnackbar();
platform::cloud::DocumentReference userDoc(const QString &uid);

} // namespace qh::auth_detail
