#pragma once
#include <chrono>
#include "platform/time/clock.h"

// What the remote screen controller's sources share.
namespace qh::cloud_screen_detail {

inline constexpr const char *kTag = "[cloud-screen]";

template <typename D> platform::Micros micros(D d) { return std::chrono::duration_cast<platform::Micros>(d); }

} // namespace qh::cloud_screen_detail
