#pragma once
#include <QString>
#include "platform/json.h"

namespace qh::server {

// The agent's context text: what the nightly life model learned about the person from their
// journal, written for the system prompt of every agent turn. Empty when nothing is known.
class LifeContext {
public:
    LifeContext() = delete;

    // `lifeModel` is the "life_model" map of users/{uid}/avatar_memory/{avatarId}.
    static QString text(const Json &lifeModel);

    static constexpr int MostPerList = 8;
    static constexpr int MostItemLength = 300;
    static constexpr int MostLength = 4000;
};

} // namespace qh::server
