#pragma once
#include <QList>
#include <qcorotask.h>
#include "services/music/recommended_music.h"

namespace qh {

class MusicLibraryController;

// Plays a tapped recommendation with its list as the queue: the list's songs that have an
// audio address, starting at the tapped one (else the first of them). Waits until playback
// was asked for. `library` is the registered controller when none is given.
QCoro::Task<> playRecommendedMusic(RecommendedMusic selected, QList<RecommendedMusic> items,
                                   MusicLibraryController *library = nullptr);

} // namespace qh
