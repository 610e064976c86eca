#pragma once
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh::server {

struct ModelSettings;

// The journal analysis as the model is asked for it and as the app reads it: the chat
// messages that ask, and the check that turns the model's text into the entry map the app
// stores (title, analysis, seven chakra readings, moves, suggestions, labels).
class JournalAnalysis {
public:
    JournalAnalysis() = delete;

    // The seven dimensions, crown first, in the names the app's charts look up.
    static const QStringList &chakraNames();

    // The Chat Completions "messages" for one request body of POST /journal.
    static Json messages(const Json &request);

    struct Checked {
        std::optional<Json> analysis;
        // Why the text could not be used, when it could not.
        QString problem;
    };
    // Reads the model's text (a JSON object, bare or in a code fence) and keeps what the app
    // can show: scores held to -1..1, the seven chakras in order, at most four moves. The
    // person's text goes under "entry".
    static Checked check(const QString &modelText, const QString &journalText);

    // The JSON object a model wrote (qh::jsonObjectIn): null when there is none.
    static Json jsonObjectIn(const QString &modelText);

    // Below the app's own 90-second limit, so the app hears our 502 rather than its time-out.
    static constexpr std::chrono::seconds ModelWait{80};
    struct ModelText {
        QString text;
        QString failure;  // the endpoint could not be reached or refused
    };
    // One Chat Completions call to the configured model, asking for a JSON object: the text of
    // its answer, or why the endpoint gave none. The journal's routes all ask through here.
    static QCoro::Task<ModelText> askModel(ModelSettings settings, Json messages, double temperature = 0.4);
};

} // namespace qh::server
