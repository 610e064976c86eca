#pragma once
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// The library tools' answers: "library_search", "library_thumb" and "library_promote". The
// default runs them against the local media library and the person's cloud library.
class LibraryTools {
public:
    virtual ~LibraryTools() = default;
    // A failure of the library is thrown.
    virtual QCoro::Task<Json> search(Json arguments) = 0;
    virtual QCoro::Task<Json> thumb(Json arguments) = 0;
    virtual QCoro::Task<Json> promote(Json arguments) = 0;
};

} // namespace qh
