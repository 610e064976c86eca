#pragma once
#include <QHash>
#include <QString>
#include "services/loops/model/activity_contract_reader.h"

namespace qh::test {

// An activity contract with the given device words that keeps review ids starting with
// `offBoardPrefix` off the board (none when it is empty).
class FakeActivityContract final : public ActivityContractReader {
public:
    explicit FakeActivityContract(QHash<QString, QString> words = {}, QString offBoardPrefix = {})
        : _words(std::move(words)), _offBoardPrefix(std::move(offBoardPrefix)) {}
    QString deviceWord(const QString &key) const override { return _words.value(key); }
    bool eventIsOffBoard(const QString &reviewId) const override {
        return !_offBoardPrefix.isEmpty() && reviewId.startsWith(_offBoardPrefix);
    }

private:
    QHash<QString, QString> _words;
    QString _offBoardPrefix;
};

} // namespace qh::test
