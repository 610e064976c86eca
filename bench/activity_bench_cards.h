// Cards for the activity benches: numbered texts, staggered creation and change times, and a
// run record for the cards each bench picks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "services/loops/model/loop.h"
#include "platform/text/text_forms.h"

namespace qh::bench {

// ISO text of now moved by seconds.
inline std::string isoAt(platform::Timestamp now, std::int64_t seconds) {
    return toStd(platform::text::isoUtc(platform::Timestamp::fromMicros(now.micros() + seconds * 1'000'000)));
}

// A run in one of five states by i: working, asking a question, queued, failed or done.
inline Json benchRun(platform::Timestamp now, int i) {
    static const char *const statuses[] = {"running", "needs_input", "queued", "failed", "done"};
    return {{"status", statuses[i % 5]}, {"needs_kind", "question"}, {"asked_at", isoAt(now, -600)},
            {"updated_at", isoAt(now, -30)}, {"stages", {"Plan", "Write"}}, {"stage", 1}};
}

// n cards; fill adds each one's own fields to its document.
inline QList<LoopPtr> benchCards(int n, platform::Timestamp now, const std::function<void(Json &, int)> &fill) {
    QList<LoopPtr> cards;
    cards.reserve(n);
    for (int i = 0; i < n; ++i) {
        Json doc = {{"text", "Card number " + std::to_string(i)},
                    {"created_at", isoAt(now, -86'400 - i)},
                    {"updated_at", isoAt(now, -i)}};
        fill(doc, i);
        cards << std::make_shared<const Loop>(Loop::fromFirestore(QStringLiteral("lp_%1").arg(i), doc));
    }
    return cards;
}

} // namespace qh::bench
