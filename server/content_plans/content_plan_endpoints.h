#pragma once

namespace qh::server {

class RouteTable;
struct ServerContext;

// Content plans made from ideas and the slides of carousels. Making a whole post from an idea
// (videos, songs, carousels) takes the generation service of the hosted product, which this
// computer does not run: that route checks its request and answers 501 with the reason. A
// carousel draft's slides are read from the person's draft, and one slide is made again through
// the picture endpoint when one is set.
class ContentPlanEndpoints {
public:
    ContentPlanEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    // Words of one slide's picture prompt, before the endpoint's own cap.
    static constexpr int ScenePromptLimit = 2000;
};

} // namespace qh::server
