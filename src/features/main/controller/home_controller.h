#pragma once

namespace qh {

// The home screen's controller: lazy and re-creatable in the registry; removed at sign-out.
// Still to come: the whole home controller, which will also serve as the home-controller port.
class HomeController {
public:
    HomeController() = default;
};

} // namespace qh
