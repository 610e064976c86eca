/*
 * Keeps the latest requested tab and composer flag, and raises a counter so that repeating the
 * same request still signals.
 */
#include "app/state/journal_tab_request.h"
#include "platform/registry/registry.h"

namespace qh {

void JournalTabRequest::request(int journalTab, bool focusComposer) {
    _journalTab = journalTab;
    _focusComposer = focusComposer;
    ++_value;
    emit valueChanged();
}

JournalTabRequest &journalTabRequest() { return platform::processState<JournalTabRequest>(); }

} // namespace qh
