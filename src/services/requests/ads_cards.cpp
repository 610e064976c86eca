/*
 * Carries an ads card from the tool result that raised it to the tool result the model reads when
 * the wait is over. fromToolResult opens the gate in the turn once waits has accepted the result;
 * event and watch then follow the card's document, and outcome words what became of it. Both
 * outcome and its callers' view of progress rest on stateOf, which reduces the document to one
 * state word. No card state is kept here: each call works from the result and document handed in.
 * isCardId stands before both database paths, so an id has to pass it before it becomes part of
 * one.
 */
#include "services/requests/ads_cards.h"
#include "services/requests/server_approvals.h"
#include "services/requests/standing_permission_cards.h"
#include "platform/json_fields.h"
#include <QStringList>
#include <memory>
#include "base/cloud/app_cloud.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/text/ecma_regex.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

// Built on the first call and shared afterwards. The pattern is anchored at both ends and admits
// no slash, so an accepted id stays a single segment of the paths made in event and watch.
// "ads_12ab34cd" passes; "ads_12AB34CD" and "ads_12ab" do not.
const platform::text::EcmaRegex &cardIdPattern() {
    static const platform::text::EcmaRegex pattern(QStringLiteral("^ads_[a-f0-9]{8,40}$"));
    return pattern;
}

// The person's answer: a text as it is, a map's "value".
QString answerOf(const Json &document) {
    // Either spelling of the key is accepted. stateOf compares the text found here with "no" and
    // "once", exactly as written.
    const Json *answer = json::firstPresent(document, {"widgetResponse", "widget_response"});
    if (answer && answer->is_object()) return json::jsonText(*answer, "value");
    return json::jsonText(answer);
}

QString quoted(const QString &word) { return QLatin1Char('"') + word + QLatin1Char('"'); }

// The campaigns the server listed on a finished card; rows without an id are left out.
Json campaignsOf(const Json &document) {
    // The result is an array in every case, empty when the card or its rows are absent or of
    // another kind, so callers need only test for emptiness.
    Json campaigns = Json::array();
    const Json *card = json::member(document, "adsCard");
    const Json *rows = card && card->is_object() ? json::member(*card, "rows") : nullptr;
    if (!rows || !rows->is_array()) return campaigns;
    for (const Json &row : *rows) {
        if (!row.is_object()) continue;
        const QString id = json::jsonText(row, "campaign_id").trimmed();
        if (id.isEmpty()) continue;
        Json campaign = Json::object();
        campaign["campaign_id"] = toStd(id);
        // Pairs of output key and source key: the display texts go out under shorter names, and
        // blank ones are left out. A row with campaign_id " 12 ", name "Spring" and an empty
        // status_label becomes campaign_id "12" and name "Spring", with no status key.
        const std::pair<const char *, const char *> fields[] = {
            {"name", "name"}, {"status", "status_label"}, {"budget", "budget_display"}};
        for (const auto &[key, from] : fields) {
            const QString value = json::jsonText(row, from).trimmed();
            if (!value.isEmpty()) campaign[key] = toStd(value);
        }
        campaigns.push_back(std::move(campaign));
    }
    return campaigns;
}

QString doneMessage(const QString &yes, const QString &summary, const Json &campaigns, const QString &nextStep) {
    QStringList sentences;
    sentences << QStringLiteral("They tapped ") + quoted(yes) + QStringLiteral(" on the card in this chat and it is done")
                     + (summary.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + summary);
    // When the server named a next step, outcome hands it over as next_step, so this text adds no
    // instruction of its own that could compete with it.
    if (nextStep.isEmpty()) {
        // The phrase is looked for in the status text that campaignsOf took from status_label.
        // Rewording that label on the server would turn this branch off without any error.
        bool notInItYet = false;
        for (const Json &c : campaigns)
            if (json::jsonText(c, "status").contains(QLatin1String("not in it yet"))) notInItYet = true;
        const QString firstId = campaigns.empty() ? QString() : json::jsonText(campaigns.front(), "campaign_id");
        if (notInItYet && !firstId.isEmpty()) {
            // The id goes out as a JSON string so the call the model copies stays valid JSON.
            sentences << QStringLiteral("Their post is not in it yet: carry on now with ads_management confirm_personal_post "
                                        "{\"campaign_id\": ")
                             + QString::fromUtf8(dumpJson(Json(toStd(firstId))))
                             + QStringLiteral("} (platform linkedin), which gives the browser steps, then run them.");
        } else if (!notInItYet) {
            sentences << QStringLiteral("Tell them in one short line; the card already shows it, so do not repeat its numbers.");
        }
    }
    sentences << QStringLiteral("Do not call the same create again. Ids are for your calls only: never show them to the person.");
    return sentences.join(QLatin1Char(' '));
}

} // namespace

QString AdsCards::_text(const Json *value) { return json::jsonText(value); }

bool AdsCards::isCardId(const QString &text) { return cardIdPattern().match(text.trimmed()).hasMatch(); }

bool AdsCards::isCardId(const Json &value) { return isCardId(_text(&value)); }

// The flag must be a real boolean true: the text "true" or the number 1 does not count. The id is
// tested as well, so waiting results of other kinds of card are turned down here.
bool AdsCards::waits(const Json &result) {
    const Json *waiting = json::member(result, "waiting_for_approval");
    if (!waiting || !waiting->is_boolean() || !waiting->get<bool>()) return false;
    return isCardId(_text(json::member(result, "card_id")));
}

std::optional<Json> AdsCards::fromToolResult(const Json *result, const QDateTime &now) {
    if (!result || !waits(*result)) return std::nullopt;
    // Trimmed again because waits tests a trimmed copy and leaves the result itself as it was.
    const QString id = _text(json::member(*result, "card_id")).trimmed();
    QString title = json::jsonText(*result, "title").trimmed();
    if (title.isEmpty()) title = QStringLiteral("Make this change to your ads?");
    // The approving button takes its word from yesOf, the same source outcome quotes from, so the
    // model is told the word the person saw. "Not now" is likewise repeated in outcome's declined
    // text; change the two together.
    return ServerApprovals::gate(id, title, QString(), id, {yesOf(*result), QStringLiteral("Not now")}, now, std::nullopt,
                                 std::nullopt);
}

QString AdsCards::yesOf(const Json &result) {
    const Json *card = json::member(result, "card");
    const Json *approval = card ? json::member(*card, "approval") : nullptr;
    const QString yes = approval ? json::jsonText(*approval, "yes").trimmed() : QString();
    return yes.isEmpty() ? QStringLiteral("Create") : yes;
}

// The order of the tests decides. The server's adsState comes first because a finished card can
// still carry status "approved", which alone would read as "running". A refusal is tested before
// an approval, so an answer of "no" wins even over status "approved". Example: status "pending"
// with answer "once" gives "running", and adding adsState "done" gives "done".
QString AdsCards::stateOf(const std::optional<Json> &document) {
    if (!document || !document->is_object()) return QStringLiteral("waiting");
    const QString adsState = json::jsonText(*document, "adsState").trimmed();
    if (adsState == QLatin1String("done") || adsState == QLatin1String("failed")) return adsState;
    const QString status = json::jsonText(*document, "status").trimmed().toLower();
    const QString answer = answerOf(*document);
    if (status == QLatin1String("rejected") || status == QLatin1String("declined") || answer == QLatin1String("no"))
        return QStringLiteral("declined");
    if (status == QLatin1String("approved") || answer == QLatin1String("once")) return QStringLiteral("running");
    // Whatever status is left at this point, such as "expired", means the card closed without a
    // recognised answer. An empty status or "pending" falls through to "waiting".
    if (!status.isEmpty() && status != QLatin1String("pending")) return QStringLiteral("lapsed");
    return QStringLiteral("waiting");
}

Json AdsCards::outcome(const Json &result, const std::optional<Json> &document, const QString &reason) {
    Json out = Json::object();
    // Copied from the first result so that the final one still says which call it belongs to; null
    // values are dropped.
    for (const char *key : {"action", "avatar_id", "platform"}) {
        const Json *value = json::member(result, key);
        if (value && !value->is_null()) out[key] = *value;
    }
    const QString cardId = json::jsonText(result, "card_id").trimmed();
    out["card_id"] = toStd(cardId);

    const QString yes = yesOf(result);
    const QString state = stateOf(document);
    // With no document this is an empty object, so the reads below need no further null checks.
    const Json doc = document && document->is_object() ? *document : Json::object();

    // In the branches below, success tells whether the call went wrong, not whether the change was
    // made: it is true for running, declined and waiting too, and false for failed and lapsed. The
    // flags done, running, declined and still_waiting_for_tap tell those cases apart.
    if (state == QLatin1String("done")) {
        out["success"] = true;
        out["done"] = true;
        out["approved_by_card"] = toStd(cardId);
        const QString summary = json::jsonText(doc, "adsResult").trimmed();
        if (!summary.isEmpty()) out["summary"] = toStd(summary);
        const Json campaigns = campaignsOf(doc);
        if (!campaigns.empty()) {
            out["campaigns"] = campaigns;
            // at cannot throw here: the list is not empty, and campaignsOf gives each entry its
            // campaign_id before adding it.
            out["campaign_id"] = campaigns.front().at("campaign_id");
        }
        const Json *steps = json::member(doc, "adsSteps");
        if (steps && steps->is_object()) out["browser_steps"] = *steps;
        const QString nextStep = json::jsonText(doc, "adsNext").trimmed();
        if (!nextStep.isEmpty()) out["next_step"] = toStd(nextStep);
        out["message"] = toStd(doneMessage(yes, summary, campaigns, nextStep));
    } else if (state == QLatin1String("failed")) {
        const QString error = json::jsonText(doc, "adsError").trimmed();
        out["success"] = false;
        out["approved_by_card"] = toStd(cardId);
        out["error"] = toStd(QStringLiteral("They tapped ") + quoted(yes) + QStringLiteral(", but it did not go through")
                             + (error.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + error));
    } else if (state == QLatin1String("running")) {
        out["success"] = true;
        out["approved"] = true;
        out["running"] = true;
        out["message"] = toStd(QStringLiteral("They tapped ") + quoted(yes)
                               + QStringLiteral(" and it is being done now; the card in this chat shows it when it is "
                                                "finished. Do not call it again."));
    } else if (state == QLatin1String("declined")) {
        out["success"] = true;
        out["declined"] = true;
        out["message"] = "They tapped Not now on the card, so nothing was made or changed. Do not ask again unless they "
                         "bring it up.";
    } else if (state == QLatin1String("lapsed")) {
        out["success"] = false;
        out["error"] = "The card lapsed before it was answered, so nothing was made or changed.";
    } else {
        out["success"] = true;
        out["still_waiting_for_tap"] = true;
        // The reason matters only in this branch. If the person wrote a message but the document
        // already reads as approved, the running text above is returned instead. "timeout", an
        // empty reason and any other word share the second text.
        out["message"] = reason == QLatin1String("message")
                             ? "They wrote to you instead of tapping the card: read what they said. The card is still in "
                               "this chat; do not raise another one for the same thing."
                             : "The card is still waiting in this chat. Tell them in one short line that it is there for "
                               "their tap, and that you carry on when they tell you to. Do not call again and do not start "
                               "an Activity card or a question of your own for it.";
    }
    return out;
}

platform::Subscription AdsCards::event(const QString &uid, const QString &cardId, StreamSink<std::optional<Json>> sink) {
    // Both go into a database path: only a real uid and a well-formed card id get that far.
    const QString id = cardId.trimmed();
    cloud::CloudDb *db = AppCloud::db();
    // The sink is dropped in this case, so neither its data nor its error handler is called. watch
    // differs: it answers none through the sink when it has nothing to follow.
    if (uid.trimmed().isEmpty() || uid.contains(QLatin1Char('/')) || !isCardId(id) || !db) return platform::Subscription();
    const cloud::DocumentReference ref =
        db->doc(QStringLiteral("users/") + uid + QStringLiteral("/action_required_events/") + id);
    // Both callbacks need the one sink that was moved in, and they outlive this call, so they
    // share ownership of it.
    auto shared = std::make_shared<StreamSink<std::optional<Json>>>(std::move(sink));
    return ref.onSnapshot(
        [shared](const cloud::DocumentSnapshot &snapshot) {
            if (!shared->data) return;
            // A missing document is delivered as none, which stateOf reads as "waiting".
            shared->data(snapshot.exists() ? std::optional<Json>(snapshot.data().toJson()) : std::nullopt);
        },
        [shared](const cloud::CloudException &error) {
            if (shared->error) shared->error(std::make_exception_ptr(error));
        });
}

platform::Subscription AdsCards::watch(const QString &cardId, StreamSink<std::optional<Json>> sink) {
    const QString id = cardId.trimmed();
    const std::optional<QString> uid = ServerApprovals::signedInUid();
    // The uid is looked up once, at the start; a later change of account does not move this
    // subscription to another person's document.
    if (!uid || !isCardId(id)) return ServerApprovals::once<std::optional<Json>>(std::nullopt, std::move(sink));
    // Both values go into one arg call, which fills the two places in a single pass, so a percent
    // sign followed by a digit in the uid is not taken for a place marker. The path must stay the
    // same as the one in event.
    return ServerApprovals::followDocument(QStringLiteral("users/%1/action_required_events/%2").arg(*uid, id),
                                           [id](const std::optional<Json> &data) { return StandingPermissionCards::answerOf(id, data); },
                                           std::move(sink));
}

} // namespace qh
