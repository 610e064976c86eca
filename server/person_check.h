#pragma once
#include <QByteArrayView>
#include <QString>
#include "platform/json.h"

namespace qh::server {

struct ServerContext;

// Who an "Authorization: Bearer <ID token>" value speaks for: the one check the routes and the
// device channel share.
struct PersonCheck {
    enum class Result { Missing, Invalid, UnknownAccount, Valid };
    Result result = Result::Missing;
    QString uid;  // when Valid
    Json claims;  // when Valid

    bool valid() const { return result == Result::Valid; }
};

PersonCheck checkPerson(const ServerContext &context, QByteArrayView authorization);

} // namespace qh::server
