#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// The fixed sentences a person is shown for a failed turn, and which one an error gets. The
// chat's controller tells them when a turn fails; its thread tells them again for a failure
// stored with an earlier turn.
namespace qh::failure_sentences {

extern const QString OfflineSentence;
extern const QString NoModelSentence;
// Every sentence humanizeAgentError gives.
const QStringList &failureSentences();
QString humanizeAgentError(const QString &errorText, bool offline = false, std::optional<int> httpStatus = std::nullopt,
                           const std::optional<QString> &failureCode = std::nullopt);
// lowerText: the error already lower-cased.
bool isOutOfCredits(std::optional<int> httpStatus, const QString &lowerText);
bool isKeyRefused(std::optional<int> httpStatus, const std::optional<QString> &failureCode, const QString &lowerText);

} // namespace qh::failure_sentences
