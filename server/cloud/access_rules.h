#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/stored_doc.h"

namespace qh::server {

// What one person may read and write of the server's documents over the document stream:
// their own "users/<uid>/…" only; the top-level collections the app uses directly are either
// owned by a field of each document (read and written by that owner; some also read by
// everyone, as a shared link reads them) or shared for reading alone. Under another person's
// document only the entries a Part defines there: one's own like, a comment (one's own, or
// one's like on it), one's follow, each with its fields, their types and sizes, and only under
// a document that exists; another's counter moves by one only in the commit that makes or takes
// away the writer's own entry it counts. Anything else under a document is its owner's, and
// anything else at all is the server's own. A write must leave the owner field the writer's own,
// and nobody writes a document they may not read. What others see a person by is that person's
// own: an avatar's or a comment's picture is a link into the writer's own storage on this
// server (never another address, never another person's objects), and no name they show speaks
// for the product (ReservedNames); a comment's author is an avatar the writer owned before the
// commit, or the name their own record held. Values stored before these checks stay readable
// and may be kept as they are; only a new or changed one is judged.
class AccessRules {
public:
    using Lookup = std::function<platform::cloud::detail::DocPtr(const QString &path)>;
    // The person whose stored objects a link points into; empty when it is not a link of this
    // server's storage (ServerContext::storageOwnerOf).
    using LinkOwner = std::function<QString(const QString &link)>;
    // lookup gives the stored document of a path (a sub-collection asks about its top document).
    AccessRules(Lookup lookup, LinkOwner linkOwner) : _lookup(std::move(lookup)), _linkOwner(std::move(linkOwner)) {}
    // Every document open to every signed-in person: a store that holds one person's data
    // alone (the document layer's own tests), never a server that people share.
    static AccessRules unrestricted() {
        AccessRules rules(nullptr, nullptr);
        rules._open = true;
        return rules;
    }
    bool isUnrestricted() const { return _open; }

    bool mayRead(const QString &uid, const QString &path, const platform::cloud::CloudMap &data) const;
    // The answer when the path alone gives it (no document need be decoded); nullopt otherwise.
    std::optional<bool> mayReadPath(const QString &uid, const QString &path) const;
    // A deletion carries no data: the path tells, with what its top document "<collection>/<id>"
    // says (the deleted one itself, for a top document). `lastTop` is that top document as it
    // was last stored, when it is gone too and its last state is known (readersOf it is enough);
    // without it a gone top document was read by everyone only where its kind is published.
    bool mayReadDeletion(const QString &uid, const QString &path, const platform::cloud::CloudMap *lastTop = nullptr) const;
    // What of a top document the rules judge its readers by (its owner, its people, its
    // privacy): all that must be kept of it once it is gone, to tell its deletion to its readers.
    static platform::cloud::CloudMap readersOf(const platform::cloud::CloudMap &doc);
    // Whether a deletion of `path` is judged by its top document's last state (one that is not
    // a person's own tree and whose readers are not named by its path alone).
    bool deletionNeedsLastState(const QString &path) const;
    // The one person who may read the path, and its deletion, when the path alone names them (a
    // person's own tree, their keyed document, their like); empty where the rules above must be
    // asked.
    QString onlyReaderOf(const QString &path) const;
    // The one person who may read the document at `path` holding `data` (a draft, a private
    // profile, what hangs under a document only its owner reads), by the same rules as mayRead;
    // empty where anyone else may, or nobody.
    QString onlyReaderOf(const QString &path, const platform::cloud::CloudMap &data) const;
    // One document of a commit: its data before the commit and as the commit leaves it; nullptr:
    // missing.
    struct Write {
        QString path;
        const platform::cloud::CloudMap *before = nullptr;
        const platform::cloud::CloudMap *after = nullptr;
    };
    // The writes of one commit (a batch or a transaction), each document once: a counter is
    // judged with the entries it counts beside it.
    bool mayCommit(const QString &uid, const std::vector<Write> &writes) const;
    bool mayWrite(const QString &uid, const QString &path, const platform::cloud::CloudMap *before,
                  const platform::cloud::CloudMap *after) const {
        return mayCommit(uid, {Write{path, before, after}});
    }

private:
    bool mayWriteOne(const QString &uid, const Write &w, const std::vector<Write> &writes) const;
    Lookup _lookup;
    LinkOwner _linkOwner;
    bool _open = false;
};

} // namespace qh::server
