#pragma once
#include <QString>
#include <exception>
#include <optional>
#include <qcorotask.h>
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json.h"

namespace qh::platform::cloud {
class CloudDb;
}

// What the home hub's sources share; defined in home_controller.cpp.
namespace qh::home_detail {

void homeLog(const QString &line);
QString errorTextOf(const std::exception &e);
// A JSON value "turned into text"; absent and null give "".
QString homeText(const Json *value);
const Json *homeField(const Json &map, const char *key);
// The stored text of a string value; nullopt for anything else.
std::optional<QString> homeString(const Json &map, const char *key);
platform::cloud::CloudDb &homeDb();
// A read from the server that falls back to the default source when the server cannot answer.
QCoro::Task<platform::cloud::DocumentSnapshot> readDoc(QString path, bool fromServer);

} // namespace qh::home_detail
