#pragma once
#include <QString>
#include "platform/json.h"

namespace qh::server {

class RouteTable;
struct ServerContext;

// Scenes of a short video written from the person's journal entries by the model endpoint
// configured on this computer, stored as a scene list under users/{uid}/scene_lists.
class JournalVideoEndpoints {
public:
    static void addRoutes(RouteTable &routes, ServerContext &context);

    // The chat messages that ask the model for the scenes of one part.
    static Json messages(const Json &request);
    // The scenes of the model's answer (each with "scene_number", "description", "narration",
    // "duration_seconds"), at most `count`; empty when the answer holds none.
    static Json scenesIn(const Json &answer, int count, int sceneSeconds);
};

} // namespace qh::server
