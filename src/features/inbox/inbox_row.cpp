/*
 * Exposes a row's fields to the list by position: value() answers the field whose name roleNames()
 * lists at the same index, so both orders must change together.
 */
#include "features/inbox/inbox_row.h"

namespace qh {

QList<QByteArray> InboxRow::roleNames() {
    return {"conversationId", "kind", "name", "preview", "time", "unread", "badge", "picture", "initial", "placeholderColor"};
}

QVariant InboxRow::value(int position) const {
    switch (position) {
    case 0: return conversationId;
    case 1: return kind;
    case 2: return name;
    case 3: return preview;
    case 4: return time;
    case 5: return unread;
    case 6: return badge;
    case 7: return picture;
    case 8: return initial;
    case 9: return placeholderColor;
    // Positions outside 0 to 9 give an invalid QVariant.
    default: return {};
    }
}

} // namespace qh
