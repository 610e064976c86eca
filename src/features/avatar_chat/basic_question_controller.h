#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "core/analysis.h"
#include "platform/json.h"
#include "platform/net/response.h"
#include "platform/registry/registry.h"

namespace qh {

// Three reflective questions a day from the person's journal and questionnaire answers, kept
// for the day in the preference store. They are asked of the person's own model endpoint
// through the product server, as the journal's analysis is. No screen shows the questions yet.
// The home hub registers a fresh one each time it opens; registering it starts the day's
// questions.
class BasicQuestionController : public QObject, public platform::RegistryLifecycle {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds RequestTimeout{30};
    static constexpr int MinimumEntries = 5;
    static constexpr int PromptEntries = 10;
    // The product server's route to the person's model (server/feed/journal_questions_endpoints).
    static inline const QString Path = QStringLiteral("/api/journal-questions/daily");

    explicit BasicQuestionController(QObject *parent = nullptr);

    bool isGenerating = false;
    bool notEnoughEntries = false;
    bool hasError = false;
    QList<Analysis> journalEntries;  // newest first
    QStringList questions;

    // Seams: the journal of the current avatar, the "prefs" list, the request ({"prompt": …}
    // to the product server; its answer is {"content": the model's text}).
    std::function<QCoro::Task<QList<Json>>()> readJournal;
    std::function<QCoro::Task<Json>()> readPrefs;
    std::function<QCoro::Task<platform::net::Response>(Json body)> post;

    // Registered: starts the day's questions without waiting. Removed: it is closed.
    void onInit() override;
    void onClose() override { closed = true; }
    bool closed = false;

    QCoro::Task<> generalQuestionPrompt();
    QCoro::Task<> fetcuserdata();
    // One map per questionnaire item, by position: {question: answers joined with ", "}.
    QCoro::Task<QList<Json>> filterAndFormatQuestions();

    static QList<Json> formatAnswers(const Json &prefs);
    static QString entriesText(const QList<Analysis> &newestFirst);
    static QString buildPrompt(const QList<Json> &answers, const QString &entriesText);
    // The reply's object between its first "{" and last "}", its values in order; none when
    // there is no such object.
    static std::optional<QStringList> questionsFrom(const QString &content);
    // Today's key in the question cache: the local date.
    static QString dayKey();

signals:
    void updated();
};

} // namespace qh
