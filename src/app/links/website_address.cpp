/*
 * Derives the lower-case host from the configured website origin on each call.
 */
#include "app/links/website_address.h"
#include <QUrl>
#include "base/config/env_config.h"

namespace qh {

QString WebsiteAddress::origin() { return EnvConfig::websiteOrigin(); }

QString WebsiteAddress::host() { return QUrl(origin()).host().toLower(); }

} // namespace qh
