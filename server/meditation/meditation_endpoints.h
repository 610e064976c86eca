#pragma once

namespace qh::server {

class RouteTable;
struct ServerContext;

// The meditation routes: a meditation written from the person's journal by the configured
// model, spoken with espeak-ng and streamed as MP3 while it is made; its replay, the person's
// history, one session's details, the word timestamps, the voices and the speech status.
class MeditationEndpoints {
public:
    MeditationEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server
