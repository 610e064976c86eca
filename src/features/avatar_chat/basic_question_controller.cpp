/*
 * Turns journal entries and questionnaire answers into one prompt, posts it and keeps the
 * questions parsed from the reply under the local day's key. generalQuestionPrompt drives the work
 * in a fixed order: load the entries, load the answers, look in the day's cache, count the
 * entries, and only then make the request. The static helpers each do one step of that without
 * touching the controller's fields. The outcome reaches listeners through the public flags and the
 * question list, which are set before updated() is emitted.
 */
#include "features/avatar_chat/basic_question_controller.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>
#include "base/api/home_controller_port.h"
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "core/signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/async/fire_and_forget.h"
#include "platform/prefs/prefs.h"
#include "platform/time/clock.h"
#include "services/storage/storage_prefs.h"

namespace qh {

namespace {

// An answer is found by position and by the exact question text together. A list that is too
// short, an item that is no object, another question at that position or a value that is no string
// all give an empty text.
QString answerAt(const QList<Json> &answers, int position, const char *question) {
    if (position >= answers.size() || !answers[position].is_object()) return {};
    const auto it = answers[position].find(question);
    return it != answers[position].end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

BasicQuestionController::BasicQuestionController(QObject *parent) : QObject(parent) {
    // The three seams get their defaults here and capture nothing of the controller, so one can be
    // replaced after construction and before onInit starts the run.
    readJournal = [] { return StoragePrefs::readJournalByAvatar(); };
    readPrefs = []() -> QCoro::Task<Json> {
        const QString uid = SignedInUser::uid();
        platform::cloud::CloudDb *db = AppCloud::db();
        // Thrown inside the coroutine, this surfaces where the task is awaited and ends in the
        // outer handler of generalQuestionPrompt, which sets hasError.
        if (uid.isEmpty() || !db) throw std::runtime_error("Not signed in");
        auto reading = db->doc(QStringLiteral("users/") + uid).get();
        const auto user = co_await std::move(reading);
        // A missing document and a document without the field both become an empty list, so the
        // prompt is still built, with blank answers.
        const platform::cloud::CloudValue *prefs = user.exists() ? user.data().find(QStringLiteral("prefs")) : nullptr;
        Json out = prefs ? prefs->toJson() : Json::array();
        co_return out;
    };
    post = [](Json body) { return ApiClient::post(Path, std::move(body), {}, RequestTimeout); };
}

void BasicQuestionController::onInit() {
    // The home hub's profile and entries are what the questions are drawn from.
    if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) home->loadProfileAndEntries();
    platform::fireAndForget(generalQuestionPrompt(), QStringLiteral("[questions] start"));
}

QString BasicQuestionController::dayKey() { return platform::now().toDateTime().toLocalTime().date().toString(Qt::ISODate); }

// Gives one map per item: {"question": "Q", "selected1": "a", "selected2": "b"} becomes {"Q": "a,
// b"}. A prefs value that is no list gives no maps.
QList<Json> BasicQuestionController::formatAnswers(const Json &prefs) {
    QList<Json> out;
    if (!prefs.is_array()) return out;
    for (const Json &item : prefs) {
        Json map = Json::object();
        if (item.is_object()) {
            QStringList answers;
            std::optional<std::string> question;
            for (auto it = item.begin(); it != item.end(); ++it) {
                const std::string &key = it.key();
                if (key.rfind("selected", 0) == 0 && it->is_string() && !it->get<std::string>().empty())
                    answers << QString::fromStdString(it->get<std::string>());
                // The first textual "question…" key met in the item wins; later ones are ignored.
                if (!question && key.rfind("question", 0) == 0 && it->is_string()) question = it->get<std::string>();
            }
            if (question && !answers.isEmpty()) map[*question] = answers.join(QStringLiteral(", ")).toStdString();
        }
        // An item without a usable question or answer still adds its empty map. Skipping it would
        // shift the items after it, and buildPrompt looks answers up by position.
        out << map;
    }
    return out;
}

QString BasicQuestionController::entriesText(const QList<Analysis> &newestFirst) {
    QString text;
    // Takes at most PromptEntries from the front, so the list must already be newest first. Each
    // entry is followed by a comma, the last one too: "a", "b" and an entry without text give
    // "a,b,,".
    for (int i = 0; i < std::min<qsizetype>(PromptEntries, newestFirst.size()); ++i) text += newestFirst[i].entry.value_or(QString()) + u',';
    return text;
}

// The positions and question texts must match the stored questionnaire exactly. A changed wording
// raises no error; its line in the prompt just loses the answer.
QString BasicQuestionController::buildPrompt(const QList<Json> &answers, const QString &entries) {
    const QString age = answerAt(answers, 0, "How old are you?");
    const QString identity = answerAt(answers, 1, "What do you identify as?");
    const QString backstory = answerAt(answers, 2, "Tell AI a little bit about yourself. Who are you?");
    const QString goals = answerAt(answers, 3, "Do you have any specific goals in life?");
    const QString compulsion = answerAt(answers, 4, "Pick any one energetic compulsion to work on.");
    const QString vibe = answerAt(answers, 5, "What kind of vibe would you like the app to have?");
    const QString literature = answerAt(answers, 6, "Which of these would you prefer?");
    const QString i = QStringLiteral("    ");
    const QStringList lines{
        i + "These are user preferences: ",
        i + "The user has this as their literature preference, cite knowledge from this field:",
        i + literature,
        "",
        i + "The user wants to fix this compulsive behavior of theirs:",
        i + compulsion,
        "",
        i + "The user is around " + age + " years old and identifies as a " + identity + ". ",
        i + "This is the users backstory:",
        i + backstory,
        "",
        i + "The user wants to achieve these goals in life:",
        i + goals,
        "",
        i + "Ensure your tone is " + vibe + " but also appropriate to the context.",
        i + "Try not to use the term 'chakra', call them energy centers instead.",
        "",
        i + "You need to understand these deeply in order to shape the users thought process and help them reach their goals. These are user's past journal entries:" + entries,
        "",
        i + "YOUR TASK:",
        i + "Take these previous user thoughts and create 3 questions based on them that will allow the user to understand how to improve their thought process.",
        i + "The questions need to be very simple and direct.",
        i + "Only return in JSON format.",
        i + "Return in this output ",
        i + "Example Output: {",
        i + "\"Question 1\": \"Why do my conversations with Tamsin often lead to arguments?\",",
        i + "\"Question 2\": \"Does speaking abusive language spoil my future? How?\",",
        i + "\"Question 3\": \"Are my friends effecting my life negatively?\",",
        i + "}",
        i + "generate only 3 questions",
        i};
    return lines.join(u'\n');
}

// Text around the object is dropped: 'Sure: {"Question 1": "A?"} Bye' gives the single question
// "A?". The keys are not kept.
std::optional<QStringList> BasicQuestionController::questionsFrom(const QString &content) {
    const qsizetype open = content.indexOf(u'{');
    const qsizetype close = content.lastIndexOf(u'}');
    // With no closing brace the index is -1, so the second test covers that case as well as a "}"
    // that stands before the first "{".
    if (open < 0 || close < open) return std::nullopt;
    const Json object = Json::parse(content.mid(open, close - open + 1).trimmed().toStdString());  // throws on bad JSON
    if (!object.is_object()) throw std::runtime_error("not a JSON object");
    QStringList out;
    // A value that is no string is kept as its JSON text, so 3 becomes "3".
    for (const auto &value : object) out << (value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump()));
    return out;
}

QCoro::Task<> BasicQuestionController::fetcuserdata() {
    auto reading = readJournal();
    const QList<Json> entries = co_await std::move(reading);
    for (const Json &map : entries) {
        // Caught per entry, so one malformed entry is left out and the rest still load.
        try {
            journalEntries << Analysis::fromJson(map);
            emit updated();
        } catch (const std::exception &e) {
            qDebug().noquote() << "[questions] an entry is not in the journal form:" << e.what();
        }
    }
    // Entries without a date go last.
    std::stable_sort(journalEntries.begin(), journalEntries.end(), [](const Analysis &a, const Analysis &b) {
        // A dated entry goes before an undated one. Two undated entries compare as equal, which
        // the sort needs for a consistent order, and the stable sort leaves them as they were
        // stored.
        if (!a.date || !b.date) return a.date.has_value() && !b.date.has_value();
        return b.date->instant() < a.date->instant();
    });
}

QCoro::Task<QList<Json>> BasicQuestionController::filterAndFormatQuestions() {
    auto reading = readPrefs();
    const Json prefs = co_await std::move(reading);
    QList<Json> out = formatAnswers(prefs);
    co_return out;
}

QCoro::Task<> BasicQuestionController::generalQuestionPrompt() {
    // The pointer becomes null if the controller is deleted while this coroutine is suspended, so
    // it is tested after each await here before a member is used again.
    QPointer<BasicQuestionController> self(this);
    isGenerating = true;
    try {
        auto fetching = fetcuserdata();
        co_await std::move(fetching);
        if (!self) co_return;
        auto formatting = filterAndFormatQuestions();
        const QList<Json> answers = co_await std::move(formatting);
        if (!self) co_return;
        const QString key = dayKey();
        // The cache is asked after the loads, so journalEntries is filled on a cached day too. A
        // hit returns before the entry count is checked.
        if (const auto cached = platform::prefs::Prefs::instance().getStringList(key)) {
            questions = *cached;
            isGenerating = false;
            emit updated();
            co_return;
        }
        // Only entries that could be decoded count: four stop here without a request, five go on.
        if (journalEntries.size() < MinimumEntries) {
            notEnoughEntries = true;
            isGenerating = false;
            emit updated();
            co_return;
        }
        notEnoughEntries = false;
        auto posting = post(Json{{"prompt", buildPrompt(answers, entriesText(journalEntries)).toStdString()}});
        const platform::net::Response reply = co_await std::move(posting);
        if (!self) co_return;
        if (!reply.isSuccess()) {
            qDebug().noquote() << "API Error: " + (reply.errorString.isEmpty() ? QString::number(reply.status) : reply.errorString);
            hasError = true;
        } else if (reply.status == 200 || reply.status == 201) {
            // The inner handler catches a body that is no JSON, a missing "content" and a
            // malformed object from questionsFrom, and logs them apart from request failures.
            try {
                const Json answer = Json::parse(reply.body.toStdString());
                const QString content = QString::fromStdString(answer.at("content").get<std::string>());
                const auto found = questionsFrom(content);
                if (!found) {
                    qDebug().noquote() << "No JSON code block found in the response.";
                    hasError = true;
                } else {
                    questions = *found;
                    // Stored only after a successful parse. A failed attempt leaves the day's key
                    // unset, so the next run that day asks again.
                    platform::prefs::Prefs::instance().setStringList(key, questions);
                    hasError = false;
                }
            } catch (const std::exception &e) {
                qDebug().noquote() << "Error parsing JSON response: " + QString::fromUtf8(e.what());
                hasError = true;
            }
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "API Error: " + QString::fromUtf8(e.what());
        hasError = true;
    }
    // Failures caught above arrive here as well, so isGenerating is reset and listeners are told
    // in those cases too.
    if (!self) co_return;
    isGenerating = false;
    emit updated();
}

} // namespace qh
