/*
 * Steps through the tour of one reading by keeping the key of the step now showing.
 * afterFirstFrame sets the first key, and a tap on the current target sets the next through
 * showcaseGoTo, until the last tap clears it and opens the chat. The reading must be set, be in
 * tour mode and have a ready host before the first frame is reported, or the tour does not start.
 */
#include "features/analysis/detail_analysis_tour.h"

#include <QDebug>

#include "features/journal/journal_tour_state.h"
#include "features/analysis/detail_analysis_state.h"

namespace qh {

DetailAnalysisTour::DetailAnalysisTour(QObject *parent) : QObject(parent) {}

// Null when the reading is gone or is some other type of object.
DetailAnalysisState *DetailAnalysisTour::state() const { return qobject_cast<DetailAnalysisState *>(_reading.data()); }

QObject *DetailAnalysisTour::reading() const { return _reading.data(); }

void DetailAnalysisTour::setReading(QObject *reading) {
    if (reading == _reading) return;
    _reading = reading;
    emit changed();
}

void DetailAnalysisTour::setHostReady(bool ready) {
    if (ready == _hostReady) return;
    _hostReady = ready;
    emit changed();
}

QString DetailAnalysisTour::description() const {
    if (_step == AnalysisBoxShowcaseKey) return AnalysisTip;
    if (_step == MovesShowcaseKey) return MovesTip;
    if (_step == AiAssistantShowcaseKey) return AssistantTip;
    return {};
}

void DetailAnalysisTour::afterFirstFrame() {
    DetailAnalysisState *s = state();
    if (!s || !s->tour()) return;
    if (!_hostReady) {
        qDebug().noquote() << "Showcase start error: no tour host";
        return;
    }
    showcaseGoTo(AnalysisBoxShowcaseKey);
}

void DetailAnalysisTour::showcaseGoTo(const QString &key) {
    // Without a host there is nothing to show; the reading works without the tour.
    if (!_hostReady) return;
    _step = key;
    emit changed();
}

void DetailAnalysisTour::targetTapped(const QString &step) {
    DetailAnalysisState *s = state();
    // A late tap on a step that has already passed is ignored, so it cannot advance the tour
    // twice.
    if (!s || step != _step) return;
    if (step == AnalysisBoxShowcaseKey) {
        showcaseGoTo(s->movesStepEnabled() ? MovesShowcaseKey : AiAssistantShowcaseKey);
    } else if (step == MovesShowcaseKey) {
        showcaseGoTo(AiAssistantShowcaseKey);
    } else if (step == AiAssistantShowcaseKey) {
        // Cleared before the chat opens, so the highlight is not left up behind it.
        _step.clear();
        emit changed();
        // The journal screen's own step may still be up under this page.
        if (auto &dismiss = JournalTourState::dismissSlot()) dismiss();
        s->openOnboardingChat();
    }
}

} // namespace qh
