#pragma once
#include <QString>
#include <optional>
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

    // The agent's slot values kept when their key is text and their value text, a boolean or a
    // finite number.
    static Json cleanValues(const Json &values);
    // Fills the block's slots: media carriers and one script before </body>; declared slots left
    // empty (colours apart) are hidden. Unchanged when nothing is filled or there is no </body>.
    static QString applySlots(const QString &html, const Json &slotDescriptors, const Json &values);
    // A finite length above zero, from a number or a text.
    static std::optional<double> durationArg(const Json &value);
    // Sets the composition's length: its data-duration, else an invisible hold before </body>.
    static QString withDuration(const QString &html, std::optional<double> seconds);
    // Points the composition at the render project's own copy of GSAP.
    static QString withLocalGsap(const QString &html);

    static QString _attr(const QString &text);
    static QString _inlineJson(const Json &value);
    static std::optional<QString> kindOf(const Json &descriptor);
    static bool isMedia(const Json &descriptor);

    static constexpr const char *GsapCdnUrl = "https://cdn.jsdelivr.net/npm/gsap@3.14.2/dist/gsap.min.js";
    static constexpr const char *GsapLocalPath = "assets/gsap-3.14.2.min.js";
};

} // namespace qh
