/*
 * Builds the sign-in notice once, on first use, and hands the same immutable object to every
 * caller; C++ makes that first initialisation thread-safe.
 */
#include "services/ai/events/sign_in_needed_event.h"

namespace qh {

std::shared_ptr<const SignInNeededEvent> SignInNeededEvent::instance() {
    static const auto event = [] {
        auto e = std::make_shared<SignInNeededEvent>();
        e->message = QStringLiteral(
            "Quarnhold did not accept this computer's sign-in. Sign in again to keep making the video. Nothing was lost.");
        return std::shared_ptr<const SignInNeededEvent>(e);
    }();
    return event;
}

} // namespace qh
