/*
 * Reports music as playing on this machine, through one shared object that is never deleted.
 */
#include "kit/player/music_output.h"

namespace qh {

MusicOutput &MusicOutput::instance() {
    static MusicOutput *output = new MusicOutput;
    return *output;
}

bool MusicOutput::isRemote() const {
    (void)_selectedNode;
    return false;
}

void MusicOutput::didChangeAppLifecycleState(Qt::ApplicationState) { (void)_selectedNode; }

} // namespace qh
