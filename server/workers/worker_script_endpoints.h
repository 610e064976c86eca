#pragma once

namespace qh::server {

class RouteTable;

// The signed worker scripts the website hands out (the background export worker and the video
// driver). They are built and signed with the website, which this computer does not serve, so
// both paths answer 501 with the reason and the app's runners say so.
class WorkerScriptEndpoints {
public:
    WorkerScriptEndpoints() = delete;
    static void addRoutes(RouteTable &routes);
};

} // namespace qh::server
