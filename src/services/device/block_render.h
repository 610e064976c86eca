#pragma once
#include "platform/json.h"

namespace qh {

// How composition blocks are offered and filled.
class BlockRender {
public:
    BlockRender() = delete;
    // The person's own blocks first, then the default starter set, then the rest, each in the
    // order given.
    static Json rankBlocks(const Json &entries);
    static bool isDefault(const Json &entry);
};

} // namespace qh
