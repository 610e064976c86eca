#pragma once

namespace qh {

class CircleLoader {
public:
    // The blocking progress dialog; the caller closes it by going back (Navigator::back).
    static void showLoaderDialog();
};

} // namespace qh
