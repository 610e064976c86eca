#pragma once
#include "server/route_table.h"

namespace qh::server {

// GET /download: how to put the desktop app on another computer, the page the Activity
// screen's "Get the desktop app" opens.
class DownloadPage {
public:
    DownloadPage() = delete;
    static void addRoutes(RouteTable &routes);
    static QByteArray page();
};

} // namespace qh::server
