/*
 * Checks the rules that need no running service: which links may open, how interactive envelopes
 * and preferences are read from JSON, and which messages are silent. The tests share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "services/notification/interactive_envelope.h"
#include "services/notification/notification_preferences.h"
#include "services/notification/notification_tracking_service.h"

using namespace qh;

namespace {

TEST(NotificationLinks, OnlySafeLinksMayOpen) {
    // The address before the padding has 20 characters, so 980 more make exactly 1000, the longest
    // link accepted; the last two cases sit on either side of that limit.
    const QString thousand = "https://example.org/" + QString(980, 'a');
    // Spaces around a link are ignored, but not spaces inside it. The https and tel schemes must
    // be in lower case, while mailto and its parameter names may be in either. A number of 7
    // digits passes; 5 or 16 do not.
    const struct {
        QString link;
        bool allowed;
    } cases[] = {
        {"https://example.org/x", true},
        {"  https://example.org/x  ", true},
        {"HTTPS://example.org/x", false},
        {"http://example.org/x", false},
        {"https://localhost/x", false},
        {"https://user@example.org/x", false},
        {"https://example.org/a b", false},
        {"https://example.org/<x>", false},
        {"file:///etc/passwd", false},
        {"tel:+1234567", true},
        {"TEL:+1234567", false},
        {"tel:12345", false},
        {"tel:1234567890123456", false},
        {"tel:123 4567", false},
        {"mailto:me@example.org", true},
        {"MAILTO:me@example.org", true},
        {"mailto:me@example.org?subject=Hi&body=Yo&cc=a@b.c&BCC=d@e.f", true},
        // Some mail clients attach a local file named in a parameter.
        {"mailto:me@example.org?attach=/home/me/.ssh/id_ed25519", false},
        {"mailto:me@example.org?subject=Hi&attachment=%2Fetc%2Fshadow", false},
        {"mailto:?subject=Hi", false},
        {thousand, true},
        {thousand + "a", false},
    };
    // Guards the two length cases: if the address were edited, they would no longer test the
    // limit.
    ASSERT_EQ(thousand.size(), 1000);
    for (const auto &c : cases) EXPECT_EQ(NotificationActionModel::isAllowedLink(c.link), c.allowed) << c.link.toStdString();
}

TEST(NotificationLinks, AnActionsOwnLinkWinsAndOnlyOpenUrlTakesThePayloads) {
    NotificationActionModel action;
    action.route = "open_url";
    const Json payload{{"url", " https://example.org/from-payload "}};
    EXPECT_EQ(action.linkFor(payload), QString("https://example.org/from-payload"));
    action.url = "https://example.org/own";
    EXPECT_EQ(action.linkFor(payload), QString("https://example.org/own"));
    action.url.reset();
    // The payload still has its url, but with a route other than open_url it is not used.
    action.route = "journal";
    EXPECT_EQ(action.linkFor(payload), std::nullopt);
}

// One wrong value rejects the whole envelope: the action "b" has text where a flag belongs, so "a"
// is lost with it. A version written as 2.0 is refused as well.
TEST(InteractiveEnvelopeReading, ReadsStrictlyAndWritesBack) {
    EXPECT_FALSE(InteractiveEnvelope::fromFcmData(Json::object()));
    EXPECT_FALSE(InteractiveEnvelope::fromFcmData({{"interactive", 7}}));
    EXPECT_FALSE(InteractiveEnvelope::fromFcmData({{"interactive", "[]"}}));
    EXPECT_FALSE(InteractiveEnvelope::fromFcmData({{"interactive", {{"version", 2.0}}}}));
    EXPECT_FALSE(InteractiveEnvelope::fromFcmData(
        {{"interactive", {{"actions", {{{"id", "a"}}, {{"id", "b"}, {"destructive", "yes"}}}}}}}));

    // Holds the cases that are repaired instead of refused. "button" is written back as api_call
    // and "Input" as deeplink, a missing id becomes "unknown", and references_entry is not written
    // back.
    const Json text = Json{{"actions", {{{"type", "button"}, {"route", "approvals"}}, {{"id", "x"}, {"type", "Input"}}}},
                           {"suggestion", {{"text", "hi"}, {"references_entry", "e1"}}}};
    // Passed as JSON text here; the refusals above also pass the envelope as an object.
    const auto envelope = InteractiveEnvelope::fromFcmData({{"interactive", text.dump()}});
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->version, 1);
    EXPECT_EQ(envelope->intent, "inform");
    EXPECT_EQ(envelope->toJson(),
              (Json{{"version", 1},
                    {"intent", "inform"},
                    {"actions",
                     {{{"id", "unknown"}, {"label", "Action"}, {"type", "api_call"}, {"route", "approvals"}},
                      {{"id", "x"}, {"label", "Action"}, {"type", "deeplink"}}}},
                    {"suggestion", {{"text", "hi"}, {"category", "general"}}}}));
    NotificationActionModel noDelay;
    // The argument is the fallback for an action without a schedule; with one, its own 15 minutes
    // win.
    EXPECT_EQ(noDelay.delayMinutes(60), 60);
    EXPECT_EQ(NotificationActionModel::fromJson({{"schedule", {{"delay_minutes", 15}}}}).delayMinutes(60), 15);
}

TEST(NotificationPreferencesReading, DefaultsForMissingAndFailsOnWrongTypes) {
    const NotificationPreferences empty = NotificationPreferences::fromJson(Json::object());
    EXPECT_EQ(empty, NotificationPreferences::defaults());
    // Case is ignored, a negative limit is kept as it is, and null counts as missing and not as a
    // wrong type.
    const auto read = NotificationPreferences::fromJson({{"check_in_preference", "OFTEN"}, {"daily_limit", -1}, {"custom_prompt", nullptr}});
    EXPECT_EQ(read.checkInPreference, "often");
    EXPECT_EQ(read.dailyLimit, -1);
    // An unknown word falls back to the default, whereas a value of the wrong type throws.
    EXPECT_EQ(NotificationPreferences::fromJson({{"check_in_preference", "hourly"}}).checkInPreference, "sometimes");
    EXPECT_THROW(NotificationPreferences::fromJson({{"daily_limit", "3"}}), NotificationFormatError);
    EXPECT_THROW(NotificationPreferences::fromJson({{"custom_prompt", 3}}), NotificationFormatError);
}

TEST(NotificationIdsRules, SilentAndClosingMessages) {
    const std::optional<QString> none;
    // The type decides before any text is looked at, so a visible title does not make this message
    // show.
    EXPECT_TRUE(NotificationIds::isSilent({{"type", "approval_closed"}}, QString("Title"), none));
    EXPECT_TRUE(NotificationIds::isSilent({{"type", "context_probe"}, {"title", "t"}}, none, none));
    // A title of spaces counts as empty; the body alone makes the message visible.
    EXPECT_FALSE(NotificationIds::isSilent({{"title", " "}, {"body", "x"}}, none, none));
    EXPECT_TRUE(NotificationIds::isSilent({{"title", " "}, {"body", " "}}, none, none));
    // Text given outside the data is enough to show a message whose data is empty.
    EXPECT_FALSE(NotificationIds::isSilent(Json::object(), none, QString("visible")));
}

} // namespace
