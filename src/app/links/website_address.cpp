#include "app/links/website_address.h"
#include <QUrl>

namespace qh {

QString WebsiteAddress::origin() { return QStringLiteral("https://quarnhold.app"); }

QString WebsiteAddress::host() { return QUrl(origin()).host().toLower(); }

} // namespace qh
