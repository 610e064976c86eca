/*
 * Flattens a story message into the plain values a list row shows and hands them out by position.
 */
#include "features/story/story_beat_row.h"

#include <cmath>
#include "services/story/story_energy.h"

namespace qh {

StoryBeatRow StoryBeatRow::of(const StoryMessage &m) {
    StoryBeatRow row;
    row.id = m.id;
    row.isUser = m.isUser;
    row.content = m.content;
    row.status = m.status == StoryMessageStatus::Sending ? QStringLiteral("sending")
                 : m.status == StoryMessageStatus::Failed ? QStringLiteral("failed")
                                                          : QStringLiteral("sent");
    // A scored result outranks the move the person picked.
    row.energy = m.result ? m.result->energy : m.chosen.value_or(QString());
    if (m.result)
        row.resultText = StoryEnergy::label(m.result->energy) + QStringLiteral(" · ")
                         + QString::number(std::lround(std::clamp(m.result->score, 0.0, 1.0) * 100)) + QLatin1Char('%');
    return row;
}

QVariant StoryBeatRow::value(int position) const {
    // Positions must follow the order of roleNames(); changing one alone would put values under
    // the wrong role.
    switch (position) {
    case 0: return id;
    case 1: return isUser;
    case 2: return content;
    case 3: return status;
    case 4: return energy;
    case 5: return resultText;
    default: return {};
    }
}

} // namespace qh
