#pragma once

namespace qh {

// The home screen's controller: lazy and re-creatable in the registry; removed at sign-out.
class HomeController {
public:
    HomeController() = default;
};

} // namespace qh
