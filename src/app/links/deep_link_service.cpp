/*
 * Joins the website's host, the fixed path "/music/" and an id into a share link, leaving the
 * assembly to AppLinkService::shareLink.
 */
#include "app/links/deep_link_service.h"
#include "app/links/app_link_service.h"
#include "app/links/website_address.h"

namespace qh {

DeepLinkService &DeepLinkService::instance() {
    static DeepLinkService service;
    return service;
}

QString DeepLinkService::shareHost() const { return WebsiteAddress::host(); }

QString DeepLinkService::createMusicLink(const QString &id) const {
    return AppLinkService::shareLink(shareHost(), QStringLiteral("/music/"), id);
}

} // namespace qh
