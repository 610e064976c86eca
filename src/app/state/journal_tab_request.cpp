#include "app/state/journal_tab_request.h"

namespace qh {

void JournalTabRequest::request(int journalTab, bool focusComposer) {
    _journalTab = journalTab;
    _focusComposer = focusComposer;
    ++_value;
    emit valueChanged();
}

JournalTabRequest &journalTabRequest() {
    static JournalTabRequest instance;
    return instance;
}

} // namespace qh
