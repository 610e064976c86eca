#pragma once
#include <functional>
#include <optional>

namespace qh {

// How long the person has left keyboard and mouse alone. Sources, first that answers:
// the X11 screen-saver extension (an X11 session), logind's idle hint for this session
// (seconds since the session went idle, 0 while it is not idle), and last this app's own
// input: seconds since a key or pointer event reached one of its windows (or since the
// watch began). The last one always answers, so there is always a number.
class UserActivity {
public:
    UserActivity() = delete;

    // At most this many idle seconds count as active.
    static constexpr int ActiveWithinSeconds = 120;

    // Whole seconds since the last input event; none only when no source answers.
    static std::optional<int> idleSeconds();
    // None when idleSeconds() is none; true at most ActiveWithinSeconds.
    static std::optional<bool> isActive();
    static std::optional<bool> isActive(std::optional<int> idleSeconds);

    // The sources in the order they are asked; each gives seconds or none.
    struct Sources {
        std::function<std::optional<double>()> x11;
        std::function<std::optional<double>()> logind;
        std::function<std::optional<double>()> ownInput;
    };
    static std::optional<int> idleSecondsFrom(const Sources &sources);
    // Rounded down; none for infinite, NaN and negative values.
    static std::optional<int> wholeSeconds(std::optional<double> seconds);

    // Starts watching this app's own input (once; needs the application object).
    static void watchOwnInput();
    // Seconds since a key or pointer event reached this app (or since the watch began).
    static std::optional<double> ownInputIdleSeconds();
};

} // namespace qh
