#pragma once
#include <QString>
#include <qcorotask.h>

namespace qh {

// The person's home path, resolved once per process; later callers share the first
// resolution and then get the cached value.
// Still to come: the login shell's PATH and environment (today it answers the home folder).
class UserPath {
public:
    UserPath() = delete;
    static QCoro::Task<QString> value();
};

} // namespace qh
