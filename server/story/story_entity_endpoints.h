#pragma once

namespace qh::server {

class RouteTable;
struct ServerContext;

// The person's own characters and scenes: who can play them, their fields and their pictures.
// Only the maker may change one; the fields the server keeps (maker, times, likes) stay out
// of reach.
class StoryEntityEndpoints {
public:
    StoryEntityEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    // Pictures larger than this are refused before they are stored.
    static constexpr int MaxPictureBytes = 20 * 1024 * 1024;
    // A new character or scene needs a description of at least this many characters.
    static constexpr int ShortestDescription = 20;
    // Longer texts are cut before they are stored or sent to the model.
    static constexpr int MaxFieldLength = 7000;
};

} // namespace qh::server
