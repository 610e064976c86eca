#pragma once
#include <QString>
#include <QUrl>

namespace qh::platform::cloud {

// Download links of the loopback storage server carry its port. A link made by an earlier
// run on another port points at nothing now: this finds such links in text (whole values,
// or inside Markdown and the like) and points them at the current download base. Any other
// text, and links already on the current origin, stay as they are.
class StorageLinkMender {
public:
    explicit StorageLinkMender(const QUrl &downloadBase);

    // False when nothing was stale (the text is then untouched).
    bool mend(QString &text) const;

private:
    QString _base;     // scheme://host[:port][/path], without a trailing slash
    int _loopbackPort; // the base's port when the base is the loopback server, else -1
};

} // namespace qh::platform::cloud
