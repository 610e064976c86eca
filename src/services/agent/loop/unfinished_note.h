#pragma once
#include <QString>
#include <QStringList>

namespace qh {

// The system note for the turn after one that ended before it finished.
QString unfinishedNote(const QString &request, const QStringList &openSteps, bool stoppedByPerson);

} // namespace qh
