#pragma once
#include <QString>
#include <memory>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh::server {

class RouteTable;
struct ServerContext;
struct ModelSettings;
struct Drawings;

// "What I know about you": the life model of each of the person's avatars, written from their
// journal through the model endpoint every night on this computer (and when they ask), into
// users/{uid}/avatar_memory/{avatarId}, which the app's screen reads. Also the avatar's first
// life model after onboarding (the life context seed) and the chat's personal start questions.
class LifeModelEndpoints {
public:
    LifeModelEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    struct Outcome {
        int avatars = 0;        // documents written
        int entriesRead = 0;
        QString problem;        // why nothing was written, in words for the person
    };
    // One night's learning for one person: every avatar of theirs (or only `onlyAvatar`);
    // nothing is written once the server has stopped (`standing` closed).
    static QCoro::Task<Outcome> consolidate(std::shared_ptr<Drawings> standing, QString uid, QString onlyAvatar);
    // Every person with a journal, once a night after NightHour local time; the timer lives as
    // long as the returned handle.
    static std::shared_ptr<void> startNightly(std::shared_ptr<Drawings> standing);
    // The nightly pass itself, for everyone with journal entries; the number of people served.
    static QCoro::Task<int> runNight(std::shared_ptr<Drawings> standing);

    // The model's answer held to what the screen shows, merged with the stored model: truths the
    // person edited or forgot stay as they left them, and a forgotten one is never written again.
    static Json merged(const Json &answer, const Json &previous);

    static constexpr int NightHour = 3;
    static constexpr int JournalDays = 30;
    static constexpr int MostEntries = 40;
    static constexpr int MostItems = 20;
    static constexpr int MostTextLength = 600;
    static constexpr int StartQuestions = 3;
};

} // namespace qh::server
