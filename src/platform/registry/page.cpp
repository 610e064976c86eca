/*
 * Flattens a page into a string-keyed map, nesting params, arguments and properties under their
 * own keys so their names cannot clash.
 */
#include "platform/registry/page.h"

namespace qh::platform {

QVariantMap Page::toMap() const {
    return {{QStringLiteral("id"), id},           {QStringLiteral("name"), name},
            {QStringLiteral("pattern"), pattern}, {QStringLiteral("source"), source},
            {QStringLiteral("params"), params},   {QStringLiteral("arguments"), arguments},
            {QStringLiteral("properties"), properties}};
}

} // namespace qh::platform
