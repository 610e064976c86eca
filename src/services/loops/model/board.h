#pragma once
#include <QList>
#include <QString>
#include <stdexcept>
#include "platform/json.h"

namespace qh {

// A stored record whose field has the wrong kind; the reader skips that record only.
class BoardRecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One board of the Activity page. The main board is never stored.
struct Board {
    QString id;
    QString title;
    int order = 0;

    static inline const QString mainId = QStringLiteral("main");
    static inline const QString collectionName = QStringLiteral("activity_boards");

    bool isMain() const { return id == mainId; }
    static const Board &main();
    // Throws BoardRecordError when "title" is not text or "order" is not a number.
    static Board fromFirestore(const QString &id, const Json &data);
    Json toFirestore() const;
    Board copyWith(const QString &newTitle) const { return {id, newTitle, order}; }
    // "users/{uid}/activity_boards".
    static QString collection(const QString &uid);
    // The switcher's list: the main board, then the stored ones by order (a stored "main" ignored).
    static QList<Board> withMain(const QList<Board> &boards);

    bool operator==(const Board &) const = default;
};

} // namespace qh
