/*
 * Turns a category key into a label by splitting it into words and capitalizing each.
 */
#include "services/storage/storage_category.h"
#include <QStringList>

namespace qh {

QString StorageCategory::label() const {
    QString spaced = key;
    spaced.replace(QLatin1Char('_'), QLatin1Char(' '));
    QStringList words = spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // SkipEmptyParts leaves no empty word, so at(0) is valid: "a__b" gives "A B".
    for (QString &word : words) word[0] = word.at(0).toUpper();
    return words.join(QLatin1Char(' '));
}

} // namespace qh
