#pragma once
#include <QString>
#include <QStringList>

namespace qh::platform::cloud {

// A change made on this computer that the server set aside, in whole or in part, because
// another computer changed the same document later: the later change stands.
struct ChangeSetAside {
    QString path;          // the document
    QStringList fields;    // the fields that kept the later change (dotted paths)
    bool removal = false;  // a delete (or a hide) that did not take: the document stays (with
                           // fields: an element taken out of them, changed later, stays)
    bool gone = false;     // the document was deleted later: the write did not bring it back
    bool operator==(const ChangeSetAside &) const = default;
};

} // namespace qh::platform::cloud
