/*
 * Records a journal tab request and signals it on one process-wide object.
 */
#include "base/state/journal_tab_request.h"
#include "platform/registry/process_instance.h"

namespace qh {

void JournalTabRequest::request(int journalTab, bool focusComposer) {
    // Both fields are set before the signal, so listeners read this request's values.
    _journalTab = journalTab;
    _focusComposer = focusComposer;
    ++_value;
    emit valueChanged();
}

JournalTabRequest &journalTabRequest() { return platform::processInstance<JournalTabRequest>(); }

} // namespace qh
