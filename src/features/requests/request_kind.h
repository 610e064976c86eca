#pragma once
#include <QString>
#include "services/requests/request_model.h"

namespace qh {

class Loop;

// The board's reading of a request kind: the same members as the request's own enumeration.
namespace RequestKinds {
// The kind of request a loop's current run puts to the person (the board's columns).
RequestKind of(const Loop &loop);
// The kind's label in the activity document ("Needs your OK"); empty when missing.
QString label(RequestKind kind);
} // namespace RequestKinds

} // namespace qh
