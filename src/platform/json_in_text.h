#pragma once
#include <QString>
#include "platform/json.h"

namespace qh {

// The object a model wrote: the whole text, or what a code fence or stray words around it
// wrap; null when there is none.
Json jsonObjectIn(const QString &modelText);

} // namespace qh
