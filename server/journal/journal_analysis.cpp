#include "server/journal/journal_analysis.h"
#include "platform/json_in_text.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "server/model/model_settings.h"

namespace qh::server {

namespace {

const QStringList kMoveKinds{QStringLiteral("reflect"), QStringLiteral("body"), QStringLiteral("connect"),
                             QStringLiteral("voice"), QStringLiteral("create"), QStringLiteral("ship"),
                             QStringLiteral("rest")};
constexpr int kMaxMoves = 4;
// Fewer readable chakras than this and the answer is not an energy reading at all.
constexpr int kLeastChakras = 5;

const char *kInstructions = R"(You are the journal companion of a reflective journaling app. Read the person's journal entry and answer with ONE JSON object and nothing else, in the person's language, with exactly these keys:
"title": a short title for the entry (at most 8 words),
"analysis": a warm, specific reflection on the entry (2 to 5 sentences, second person),
"chakras": an array of exactly seven objects, one per dimension, in this order: Crown Chakra, Third Eye Chakra, Throat Chakra, Heart Chakra, Solar Plexus Chakra, Sacral Chakra, Root Chakra. Each object: "name" (the dimension's name as written here), "score" (a number from -1 to 1: negative when that energy runs thin or blocked, positive when it runs strong or overactive, 0 when balanced), "engaged" (true when the entry touches this dimension), "attributes" (1 to 3 short words), "explanation" (one sentence),
"next_moves": an array of 1 to 3 small concrete actions, each {"text": the action, "kind": one of "reflect", "body", "connect", "voice", "create", "ship", "rest", "effort_min": minutes as a whole number, "when": "now", "tonight" or "tomorrow"},
"character_suggestions": an array of 0 to 2 objects {"name", "description", "real_life_context"},
"scenario_suggestions": an array of 0 to 2 objects {"name", "description", "practical_application"},
"keywords": an array of up to 5 words, "emotions": an array of up to 4 emotions.)";

QString trimmedText(const Json &map, const char *key) { return json::string(map, key).trimmed(); }

Json textList(const Json *value, int limit) {
    Json out = Json::array();
    if (!value || !value->is_array()) return out;
    for (const Json &v : *value) {
        if (int(out.size()) == limit) break;
        if (v.is_string() && !QString::fromStdString(v.get<std::string>()).trimmed().isEmpty())
            out.push_back(QString::fromStdString(v.get<std::string>()).trimmed().toStdString());
    }
    return out;
}

std::optional<double> numberOf(const Json *value) {
    if (!value) return std::nullopt;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) {
        bool ok = false;
        const double d = QString::fromStdString(value->get<std::string>()).trimmed().toDouble(&ok);
        if (ok) return d;
    }
    return std::nullopt;
}

// "Heart", "heart chakra" and "Heart Chakra" all name the heart.
int dimensionOf(const QString &name) {
    QString n = name.trimmed().toLower();
    if (n.endsWith(QLatin1String(" chakra"))) n.chop(7);
    const QStringList &names = JournalAnalysis::chakraNames();
    for (int i = 0; i < names.size(); ++i) {
        QString full = names[i].toLower();
        full.chop(7);
        if (n == full) return i;
    }
    return -1;
}

Json chakrasOf(const Json &given, QString &problem) {
    std::array<std::optional<Json>, 7> found;
    int readable = 0;
    if (given.is_array()) {
        for (const Json &c : given) {
            if (!c.is_object()) continue;
            const int dim = dimensionOf(json::string(c, "name"));
            const std::optional<double> score = numberOf(json::member(c, "score"));
            if (dim < 0 || !score || !std::isfinite(*score) || found[size_t(dim)]) continue;
            const double held = std::clamp(*score, -1.0, 1.0);
            const Json *engaged = json::member(c, "engaged");
            Json reading = {{"name", JournalAnalysis::chakraNames()[dim].toStdString()},
                            {"attributes", textList(json::member(c, "attributes"), 3)},
                            {"score", held},
                            {"engaged", engaged && engaged->is_boolean() ? engaged->get<bool>() : std::abs(held) >= 0.16},
                            {"explanation", trimmedText(c, "explanation").toStdString()}};
            found[size_t(dim)] = std::move(reading);
            ++readable;
        }
    }
    if (readable < kLeastChakras) {
        problem = QStringLiteral("it holds %1 of the seven chakra readings").arg(readable);
        return Json();
    }
    Json out = Json::array();
    for (int i = 0; i < 7; ++i) {
        if (found[size_t(i)]) out.push_back(*found[size_t(i)]);
        else
            out.push_back({{"name", JournalAnalysis::chakraNames()[i].toStdString()},
                           {"attributes", Json::array()},
                           {"score", 0.0},
                           {"engaged", false},
                           {"explanation", ""}});
    }
    return out;
}

Json movesOf(const Json *given) {
    Json out = Json::array();
    if (!given || !given->is_array()) return out;
    for (const Json &m : *given) {
        if (int(out.size()) == kMaxMoves) break;
        const QString moveText = m.is_string() ? QString::fromStdString(m.get<std::string>()).trimmed()
                                 : m.is_object() ? trimmedText(m, "text") : QString();
        if (moveText.isEmpty()) continue;
        QString kind = m.is_object() ? trimmedText(m, "kind").toLower() : QString();
        if (!kMoveKinds.contains(kind)) kind = QStringLiteral("reflect");
        const std::optional<double> effort = m.is_object() ? numberOf(json::member(m, "effort_min")) : std::nullopt;
        Json move = {{"id", QStringLiteral("m%1").arg(out.size() + 1).toStdString()},
                     {"text", moveText.toStdString()},
                     {"kind", kind.toStdString()},
                     {"effort_min", effort && std::isfinite(*effort) ? std::clamp<qint64>(qint64(std::lround(*effort)), 1, 240) : 15},
                     {"status", "open"},
                     {"listed", false}};
        const QString when = m.is_object() ? trimmedText(m, "when").toLower() : QString();
        if (!when.isEmpty()) move["when"] = when.toStdString();
        out.push_back(std::move(move));
    }
    return out;
}

Json suggestionsOf(const Json *given, const char *contextKey) {
    Json out = Json::array();
    if (!given || !given->is_array()) return out;
    for (const Json &s : *given) {
        if (out.size() == 2) break;
        if (!s.is_object() || trimmedText(s, "name").isEmpty()) continue;
        out.push_back({{"name", trimmedText(s, "name").toStdString()},
                       {"description", trimmedText(s, "description").toStdString()},
                       {contextKey, trimmedText(s, contextKey).toStdString()}});
    }
    return out;
}

} // namespace

const QStringList &JournalAnalysis::chakraNames() {
    static const QStringList names{QStringLiteral("Crown Chakra"),        QStringLiteral("Third Eye Chakra"),
                                   QStringLiteral("Throat Chakra"),       QStringLiteral("Heart Chakra"),
                                   QStringLiteral("Solar Plexus Chakra"), QStringLiteral("Sacral Chakra"),
                                   QStringLiteral("Root Chakra")};
    return names;
}

Json JournalAnalysis::messages(const Json &request) {
    QStringList context;
    if (const QString name = trimmedText(request, "avatar_name"); !name.isEmpty())
        context << QStringLiteral("The person writes as \"%1\".").arg(name);
    // "C" or "POSIX" (a computer whose locale names no language) asks for nothing: English.
    static const QRegularExpression languageCode(QStringLiteral("^[A-Za-z]{2,3}(?:[-_][A-Za-z0-9]{2,8})*$"));
    if (const QString language = trimmedText(request, "language").trimmed(); languageCode.match(language).hasMatch())
        context << QStringLiteral("Answer in the language with code \"%1\".").arg(language);
    if (const QString location = trimmedText(request, "user_location"); !location.isEmpty())
        context << QStringLiteral("Where they are: %1").arg(location);
    if (const Json *prefs = json::member(request, "user_preferences"); prefs && prefs->is_object()) {
        QStringList answers;
        for (auto it = prefs->begin(); it != prefs->end(); ++it)
            if (it.key() != "user_location" && it.value().is_string())
                answers << QString::fromStdString(it.key()) + QStringLiteral(": ") + QString::fromStdString(it.value().get<std::string>());
        if (!answers.isEmpty()) context << QStringLiteral("Their questionnaire answers:\n") + answers.join(u'\n');
    }
    if (const Json *past = json::member(request, "past_entries"); past && past->is_array() && !past->empty()) {
        QStringList lines;
        for (const Json &line : *past) {
            if (lines.size() == 10) break;  // the newest ten are enough context and keep the prompt small
            if (line.is_string()) lines << QStringLiteral("- ") + QString::fromStdString(line.get<std::string>());
        }
        context << QStringLiteral("Their earlier entries, newest first:\n") + lines.join(u'\n');
    }
    if (!trimmedText(request, "image_url").isEmpty()) context << QStringLiteral("They attached a picture to this entry.");
    QString user = QStringLiteral("Journal entry:\n") + json::string(request, "journal_entry");
    if (!context.isEmpty()) user = context.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n") + user;
    return Json::array({{{"role", "system"}, {"content", kInstructions}}, {{"role", "user"}, {"content", user.toStdString()}}});
}

JournalAnalysis::Checked JournalAnalysis::check(const QString &modelText, const QString &journalText) {
    const Json given = qh::jsonObjectIn(modelText);
    if (!given.is_object()) return {std::nullopt, QStringLiteral("the answer is not a JSON object")};
    const QString title = trimmedText(given, "title");
    const QString analysis = trimmedText(given, "analysis");
    if (title.isEmpty()) return {std::nullopt, QStringLiteral("it has no \"title\"")};
    if (analysis.isEmpty()) return {std::nullopt, QStringLiteral("it has no \"analysis\"")};
    QString problem;
    Json chakras = chakrasOf(json::member(given, "chakras") ? *json::member(given, "chakras") : Json(), problem);
    if (!problem.isEmpty()) return {std::nullopt, problem};
    Json moves = movesOf(json::member(given, "next_moves"));
    Json out = Json::object();
    out["title"] = title.toStdString();
    out["entry"] = journalText.toStdString();
    out["analysis"] = analysis.toStdString();
    if (!moves.empty()) out["next_move"] = moves.front()["text"];
    out["next_moves"] = std::move(moves);
    out["chakras"] = std::move(chakras);
    out["character_suggestions"] = suggestionsOf(json::member(given, "character_suggestions"), "real_life_context");
    out["scenario_suggestions"] = suggestionsOf(json::member(given, "scenario_suggestions"), "practical_application");
    out["keywords"] = textList(json::member(given, "keywords"), 5);
    out["emotions"] = textList(json::member(given, "emotions"), 4);
    return {std::move(out), {}};
}

Json JournalAnalysis::jsonObjectIn(const QString &modelText) { return qh::jsonObjectIn(modelText); }

QCoro::Task<JournalAnalysis::ModelText> JournalAnalysis::askModel(ModelSettings settings, Json messages, double temperature) {
    Json body = {{"model", settings.model.toStdString()},
                 {"messages", std::move(messages)},
                 {"stream", false},
                 {"temperature", temperature},
                 {"response_format", {{"type", "json_object"}}}};
    platform::net::Headers headers{platform::net::Header("Content-Type", "application/json")};
    if (!settings.apiKey.isEmpty())
        headers.append(platform::net::Header("Authorization", "Bearer " + settings.apiKey.toUtf8()));
    const auto response = co_await platform::net::request("POST", settings.endpoint(QStringLiteral("/chat/completions")),
                                                          headers, dumpJson(body), ModelWait);
    if (!response.ok())
        co_return ModelText{{}, settings.scrub(QStringLiteral("The model endpoint %1 could not be reached: %2")
                                                   .arg(settings.providerName(), response.errorString))};
    if (!response.isSuccess())
        co_return ModelText{{}, settings.scrub(QStringLiteral("The model endpoint %1 refused the analysis (HTTP %2).")
                                                   .arg(settings.providerName())
                                                   .arg(response.status))};
    const Json decoded = parseJson(response.body);
    const Json *choices = json::member(decoded, "choices");
    if (!choices || !choices->is_array() || choices->empty()) co_return ModelText{};
    const Json *message = json::member(choices->front(), "message");
    co_return ModelText{message ? json::string(*message, "content") : QString(), {}};
}

} // namespace qh::server
