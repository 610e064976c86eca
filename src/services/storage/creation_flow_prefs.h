#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"

namespace qh {

// Presets of the creation forms taken from what is already known about the person: the
// song's vocal gender from the questionnaire, and a mood from a journal entry's emotions and
// keywords. Every mood answered is one the caller offers (or a music-table mood it offers).
class CreationFlowPrefs {
public:
    CreationFlowPrefs() = delete;

    // "Male", "Female" or "Any".
    static QString vocalGenderFromProfileAnswer(const std::optional<QString> &answer);
    // The questionnaire's gender answer in the user document ("prefs", then "preferences").
    static std::optional<QString> genderAnswerFromUserDoc(const Json &userDoc);

    // emotions and keywords are JSON lists (anything else counts as none).
    static std::optional<QString> resolveMusicMood(const QStringList &offeredMoods, const Json &emotions,
                                                   const Json &keywords);
    static std::optional<QString> resolveVideoMood(const QStringList &offeredMoods, const Json &emotions,
                                                   const Json &keywords);

private:
    static QString _norm(const QString &text);
    static QStringList _stringSignals(const Json &emotions, const Json &keywords);
    static std::optional<QString> _genderAnswerFromPrefsArray(const Json &value);
};

} // namespace qh
