/*
 * Checks how RequestFrom::deviceAsk turns a stored ask, the present time and optionally this
 * computer's id into a RequestModel, and how ApprovalWords picks its question, buttons and reason.
 * The fixture installs the contract words before each test, and ask() supplies a full record whose
 * keys a test overrides. Time is passed in rather than read from the clock, so lapse limits can be
 * tested to the second. The remaining tests call the smaller readers directly: closing reasons,
 * requester labels, run card ids and dates.
 */
#include <gtest/gtest.h>

#include "features/requests/contract_words.h"
#include "services/requests/approval_words.h"
#include "services/requests/request_from.h"
#include "services/requests/request_model.h"
#include "platform/cloud/db/cloud_json.h"

using namespace qh;

namespace {

class DeviceAskTest : public ::testing::Test {
protected:
    void SetUp() override { test::installContractWords(); }
    // A fixed moment shared by at() and the calls to deviceAsk. Reading the real clock in either
    // place would make the 299 and 300 second cases unreliable.
    const QDateTime now = QDateTime(QDate(2026, 3, 5), QTime(12, 0));
    // Counts backwards from now, so a larger number means an older record. The result has the
    // tagged form that cloud timestamps take in Json, not a plain number or text.
    Json at(qint64 secondsAgo) const {
        return platform::cloud::taggedTimestamp(platform::Timestamp::fromDateTime(now.addSecs(-secondsAgo)));
    }
    // Keys in extra replace the defaults, but a default cannot be removed this way; tests pass ""
    // to blank one. The spaces in conversationId let BuildsTheCardOfAWebAsk show that it is
    // trimmed. The default createdAt is ten seconds old, so an ask without a status is still
    // waiting.
    Json ask(Json extra = Json::object()) const {
        Json r = {{"id", "req_1"},         {"action", "Install a package"}, {"what", "Install packages"},
                  {"target", "pip install requests"}, {"url", "https://pypi.org/project/requests"},
                  {"conversationId", " chat_1 "}, {"createdAt", at(10)}};
        for (auto &[k, v] : extra.items()) r[k] = v;
        return r;
    }
};

// The limit is inclusive: at 299 seconds the ask waits, at 300 it has lapsed.
TEST_F(DeviceAskTest, LapsesAfterTheContractsTimeUnlessSettled) {
    EXPECT_EQ(RequestFrom::deviceAsk(ask({{"createdAt", at(299)}}), now).state, RequestState::waiting);
    EXPECT_EQ(RequestFrom::deviceAsk(ask({{"createdAt", at(300)}}), now).state, RequestState::lapsed);

    // A decision outranks age: 9000 seconds is far past the limit, yet the record stays answered.
    // The answer is the label of the yes button, which for an install is "Install".
    const RequestModel approved = RequestFrom::deviceAsk(ask({{"createdAt", at(9000)}, {"status", "approved"}}), now);
    EXPECT_EQ(approved.state, RequestState::answered);
    EXPECT_EQ(approved.answer, "Install");

    // Expired counts as lapsed even though createdAt is ten seconds old. Its decidedAt must not
    // become answeredAt, since nobody answered.
    const RequestModel expired = RequestFrom::deviceAsk(ask({{"status", "expired"}, {"decidedAt", at(1)}}), now);
    EXPECT_EQ(expired.state, RequestState::lapsed);
    EXPECT_FALSE(expired.answeredAt.has_value());

    EXPECT_EQ(RequestFrom::deviceAsk(ask({{"status", "cancelled"}, {"closedReason", "stopped"}}), now).state,
              RequestState::stopped);
}

// Only the computer whose answer was taken says "You said …"; the others, the one whose press lost
// the race too, say the answer came from another device. A record without "decidedOn" (an older
// app's) reads as answered here.
TEST_F(DeviceAskTest, AnAnswerGivenOnAnotherComputerSaysSo) {
    struct Case {
        const char *decidedOn;
        const char *here;
        RequestState state;
        const char *line;
    };
    for (const Case &c : {Case{"dev-b", "dev-a", RequestState::elsewhere, "Answered on another device"},
                          Case{"dev-b", "dev-b", RequestState::answered, "You said Keep it"},
                          Case{"", "dev-a", RequestState::answered, "You said Keep it"}}) {
        // "Keep it" is the no label for deleting a single file, so a denied record reads "You said
        // Keep it".
        Json record = ask({{"status", "denied"}, {"action", "Delete a file"}, {"what", "Delete a file"}, {"target", "notes.txt"}});
        // An empty decidedOn in the table stands for a record without the key, so the key is left
        // out instead of being stored as "".
        if (*c.decidedOn) record["decidedOn"] = c.decidedOn;
        const RequestModel r = RequestFrom::deviceAsk(record, now, c.here);
        EXPECT_EQ(r.state, c.state) << c.decidedOn << " / " << c.here;
        EXPECT_TRUE(Requests::settledLine(r).endsWith(QString::fromUtf8(c.line))) << Requests::settledLine(r).toStdString();
    }
}

// The status "stopped" is enough alone; withdrawn and expired need the reason, under either
// spelling of the key. Denied stays false even with that reason, because a given answer must not
// be shown as a stop.
TEST_F(DeviceAskTest, ClosedAsStopped) {
    const std::tuple<const char *, const char *, const char *, bool> cases[] = {
        {"stopped", nullptr, nullptr, true},
        {"withdrawn", "closedReason", "stopped", true},
        {"expired", "closed_reason", "stopped", true},
        {"denied", "closedReason", "stopped", false},
        {"cancelled", "closedReason", "done", false},
    };
    for (const auto &[status, key, reason, stopped] : cases) {
        Json r = {{"status", status}};
        if (key) r[key] = reason;
        EXPECT_EQ(RequestFrom::closedAsStopped(r), stopped) << status;
    }
}

TEST_F(DeviceAskTest, BuildsTheCardOfAWebAsk) {
    const RequestModel r = RequestFrom::deviceAsk(ask(), now);
    EXPECT_EQ(r.id, "req_1");
    EXPECT_EQ(r.sourceId, "req_1");
    EXPECT_EQ(r.source, RequestSource::device);
    EXPECT_EQ(r.kind, RequestKind::approval);
    // The title is built from the target: "pip install requests" names the package and the tool,
    // which says more than the bare "Install packages".
    EXPECT_EQ(r.title, "Install requests with pip?");
    EXPECT_EQ(r.conversationId, "chat_1");
    ASSERT_EQ(r.things.size(), 2);
    EXPECT_EQ(std::get<RequestCommand>(r.things[0]).command, "pip install requests");
    // Just the host is shown, without the path. The second field is false for a web host and true
    // for the app on this computer in the test of local places.
    EXPECT_EQ(std::get<RequestPlace>(r.things[1]), (RequestPlace{"pypi.org", false}));
    EXPECT_EQ(r.footnote, "The browser is paused until you answer.");
    EXPECT_EQ(r.buttons, (QList<RequestButton>{{"allow", "Install", RequestButtonRole::primary},
                                               {"deny", "Don't install", RequestButtonRole::decline}}));
    // Both times are checked before they are dereferenced below. The lapse is measured from
    // createdAt, not from now.
    ASSERT_TRUE(r.lapsesAt && r.askedAt);
    EXPECT_EQ(r.askedAt->secsTo(*r.lapsesAt), 300);
}

// The browser's own question, as its run raises it: titled with the question, shown once.
TEST_F(DeviceAskTest, ABrowserQuestionIsTitledWithTheQuestion) {
    const Json card{{"id", "r1-3"}, {"action", "ask"}, {"what", "Shall I place the order for 40 EUR?"},
                    {"detail", "Shall I place the order for 40 EUR?"}, {"url", "https://shop.test/cart"}, {"createdAt", at(10)}};
    const RequestModel r = RequestFrom::deviceAsk(card, now);
    EXPECT_EQ(r.title, "Shall I place the order for 40 EUR?");
    ASSERT_EQ(r.things.size(), 1);
    EXPECT_EQ(std::get<RequestPlace>(r.things[0]), (RequestPlace{"shop.test", false}));
}

TEST_F(DeviceAskTest, LocalPlacesRememberNotesAndDetails) {
    const RequestModel app = RequestFrom::deviceAsk(
        ask({{"url", "app://Finder"}, {"what", ""}, {"detail", " Open the folder "}, {"rememberLabel", "Always"}}), now);
    ASSERT_EQ(app.things.size(), 3);
    EXPECT_EQ(std::get<RequestText>(app.things[0]).text, "Open the folder");
    EXPECT_EQ(std::get<RequestPlace>(app.things[1]), (RequestPlace{"in Finder, on this computer", true}));
    EXPECT_EQ(std::get<RequestNote>(app.things[2]).text, "You can take \"always\" back in settings.");
    EXPECT_FALSE(app.footnote.has_value());
    ASSERT_EQ(app.buttons.size(), 3);
    EXPECT_EQ(app.buttons[2], (RequestButton{"always", "Always", RequestButtonRole::quiet}));

    const RequestModel shell = RequestFrom::deviceAsk(
        ask({{"url", "shell://run"}, {"what", ""}, {"detail", ""}, {"rememberLabel", "Always here"}, {"rememberNote", " ~/Work "}}),
        now);
    ASSERT_EQ(shell.things.size(), 2);
    EXPECT_EQ(std::get<RequestText>(shell.things[0]).text, "Install a package");
    EXPECT_EQ(std::get<RequestNote>(shell.things[1]).text,
              "\"Always\" covers ~/Work and what is in it. You can take it back in settings.");
}

// A file change's card shows the path and then the change, as the step shows it afterwards.
TEST_F(DeviceAskTest, AFileChangeShowsTheChangeAfterItsPath) {
    const RequestModel r = RequestFrom::deviceAsk(
        ask({{"url", "device://local"}, {"what", "Change a file"}, {"target", "/home/ada/notes.txt"},
             {"change", "  - milk\n  + oat milk"}}),
        now);
    EXPECT_EQ(r.title, "Change a file?");
    ASSERT_EQ(r.things.size(), 2);
    EXPECT_EQ(std::get<RequestCommand>(r.things[0]).command, "/home/ada/notes.txt");
    EXPECT_EQ(std::get<RequestCommand>(r.things[1]).command, "  - milk\n  + oat milk");
}

// A label wins over the kind. When both keys exist but are blank the requester is still known to
// be another device; an empty object or a plain string gives no requester at all.
TEST_F(DeviceAskTest, RequesterLabels) {
    EXPECT_EQ(RequestFrom::requesterLabel(Json{{"label", "Ada's phone"}, {"kind", "phone"}}), "your Ada's phone");
    EXPECT_EQ(RequestFrom::requesterLabel(Json{{"kind", "phone"}}), "your phone");
    EXPECT_EQ(RequestFrom::requesterLabel(Json{{"label", " "}, {"kind", ""}}), "another device");
    EXPECT_FALSE(RequestFrom::requesterLabel(Json::object()));
    EXPECT_FALSE(RequestFrom::requesterLabel(Json("phone")));
}

// The id starts at "lp_" after "chat_run_", whatever stands before that, and a trailing time stamp
// is cut off: "c_legacy_chat_run_lp_x_20250101T1200" gives "lp_x". An ordinary chat id gives none.
TEST_F(DeviceAskTest, RunCardIds) {
    EXPECT_EQ(ComputerAsks::runCardId(Json{{"conversationId", "c_legacy_chat_run_lp_x_20250101T1200"}}), "lp_x");
    EXPECT_EQ(ComputerAsks::runCardId(Json{{"conversationId", "chat_run_lp_a-b"}}), "lp_a-b");
    EXPECT_FALSE(ComputerAsks::runCardId(Json{{"conversationId", "chat_1712345678901"}}));
}

TEST_F(DeviceAskTest, Dates) {
    // Zero is a real date, the start of the epoch, and must not be taken for a missing value.
    const Json zero(0);
    EXPECT_EQ(RequestFrom::date(&zero)->toMSecsSinceEpoch(), 0);
    const Json text("2026-03-05T13:30:00Z");
    EXPECT_EQ(RequestFrom::date(&text)->toUTC().time(), QTime(13, 30));
    const Json junk("soon");
    EXPECT_FALSE(RequestFrom::date(&junk));
}

TEST_F(DeviceAskTest, ApprovalWordsQuestions) {
    struct Case {
        const char *what, *target, *action, *question, *yes;
    };
    // Options are skipped when packages are named, so "-g" does not show up in the typescript
    // question. Four packages are too many to name and fall back to the plain wording. A full stop
    // at the end of what is dropped before the question mark is added.
    const Case cases[] = {
        {"Install packages", "npm install -g typescript", "", "Install typescript with npm?", "Install"},
        {"Install packages", "pip install a b c d", "", "Install packages?", "Install"},
        {"Install packages", "apt-get install a", "", "Install a with apt-get?", "Install"},
        {"Run a command", "ls -la", "", "Run this command?", "Run it"},
        {"Delete a file.", "", "", "Delete a file?", "Delete"},
        {"", "", "Open the website", "Open the website?", "Allow"},
        {"", "", "", "Allow this step?", "Allow"},
    };
    for (const Case &c : cases) {
        // ApprovalWords::of takes action, target, what, while the table lists what first. All
        // three are text, so a swapped pair would still compile.
        const ApprovalWords w = ApprovalWords::of(c.action, c.target, c.what);
        EXPECT_EQ(w.question, c.question) << c.what << c.target;
        EXPECT_EQ(w.yes, c.yes) << c.what;
    }
    // An action of 60 characters still becomes the question; at 61 it is replaced by the general
    // one.
    EXPECT_EQ(ApprovalWords::of(QString(61, 'a'), "", "").question, "Allow this step?");
    EXPECT_EQ(ApprovalWords::of(QString(60, 'a'), "", "").question, QString(60, 'a') + "?");
    EXPECT_EQ(ApprovalWords::of("", "", "Delete many files").no, "Keep them");
    EXPECT_EQ(ApprovalWords::of("", "", "Delete one file").no, "Keep it");
}

TEST_F(DeviceAskTest, ApprovalWordsForPrograms) {
    const QString program = QStringLiteral("import os\nprint(os.listdir('.'))");
    // When the target is a Python program, the question and the yes label come from that, even
    // though what starts with "Write". The text of what becomes the detail, turned into a
    // sentence: "Write notes.txt" reads "Writes notes.txt".
    const ApprovalWords write = ApprovalWords::of("", program, "Write notes.txt in Documents");
    EXPECT_EQ(write.question, "Run this Python program?");
    EXPECT_EQ(write.detail, "Writes notes.txt in Documents.");
    EXPECT_EQ(write.yes, "Run it");
    EXPECT_EQ(ApprovalWords::of("", program, "Run a program that only reads").detail, "It only reads. It writes nothing.");
    EXPECT_EQ(ApprovalWords::of("", program, "Run a program to count files").detail, "To count files.");
    EXPECT_FALSE(ApprovalWords::looksLikePython("import os"));  // one line is not a program
}

// Certain reason texts are recognised and reworded, so editing those sentences where they are
// produced would change the result here. "It was asked for from another device." names the device,
// capitalised, if one is given. A reason that is not recognised, such as "Tidy up.", is added
// after the requester unchanged. With a requester but no reason, the flag decides between "while
// you were away" and no text.
TEST_F(DeviceAskTest, ApprovalWordsReasons) {
    EXPECT_EQ(ApprovalWords::of("", "", "x", QString("Nova"), false).why, "Nova asked for this while you were away.");
    EXPECT_EQ(ApprovalWords::of("", "", "x", QString("Nova"), true).why, "");
    EXPECT_EQ(ApprovalWords::of("", "", "x", std::nullopt, true, "It was asked for from another device.", QString("phone")).why,
              "Phone asked for this.");
    EXPECT_EQ(ApprovalWords::of("", "", "x", std::nullopt, true, "It was asked for from another device.").why,
              "Another device asked for this.");
    EXPECT_EQ(ApprovalWords::of("", "", "x", QString("Nova"), false, "It came after reading a web page.").why,
              "Nova asked for this after the agent read a web page or someone else's text.");
    EXPECT_EQ(ApprovalWords::of("", "", "x", QString("Nova"), false, "Tidy up.").why, "Nova asked for this. Tidy up.");
}

} // namespace
