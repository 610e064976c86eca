#pragma once
#include <QString>
#include <memory>

namespace qh {

// What the loop models read of the activity contract, which sits above them. Start-up
// registers it; without one the built-in words stand and no event is kept off the board.
class ActivityContractReader {
public:
    virtual ~ActivityContractReader() = default;
    // A device word of the contract; empty when it has none.
    virtual QString deviceWord(const QString &key) const = 0;
    // Whether a review id (lower-cased) keeps its event off the board.
    virtual bool eventIsOffBoard(const QString &reviewId) const = 0;
    // The noun of an editor ("board", "image", "music", "video"); empty when none is known.
    virtual QString editorNoun(const QString &) const { return {}; }
    // A field ("title" or "empty") of a board group ("waiting", "working", …); empty when none.
    virtual QString group(const QString &, const QString &) const { return {}; }
    // A whole-number limit ("quietAfterDays"); 0 when none.
    virtual int limit(const QString &) const { return 0; }

    // The registered one, or null.
    static std::shared_ptr<ActivityContractReader> registered();
    // The registered reader's group field, else the built-in one.
    static QString groupOr(const QString &key, const QString &field, const QString &fallback);
};

} // namespace qh
