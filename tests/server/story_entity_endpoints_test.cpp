/*
 * Drives the routes that edit, publish, illustrate and create story characters and scenes, and
 * checks both the HTTP status and what then stands in the store. The fixture seeds one character
 * and one scene of ada's; bob plays the outsider, and a scripted model provider answers text and
 * image requests and records them. Refusals are often tried before the accepted request, so that a
 * refusal that wrote something would show in the document read back. Two plain tests without a
 * server cover the multipart reader and the finder of people's names in journal texts.
 */
#include <QBuffer>
#include <QImage>
#include "cloud_admin.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/text/text_forms.h"
#include "server/multipart_form.h"
#include "model_proxy_fixture.h"
#include "server/media/media_settings.h"
#include "services/story/story_service.h"
#include "server/story/story_people_check.h"
#include "picture_bytes.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

class StoryEntityEndpointsTest : public ModelEndpointFixture {
protected:
    void SetUp() override {
        ModelEndpointFixture::SetUp();
        ada = idTokenFor("ada");
        bob = idTokenFor("bob");
        // creator_id is the person's id, an underscore and an avatar id, so ada_av1 counts as
        // ada's. The list entry under users/ada/characters is a pointer with just a name and an
        // id, while the scenario below is stored twice in full; the visibility test relies on that
        // difference.
        admin().set("characters/c1", {{"name", "Nell"}, {"creator_id", "ada_av1"}, {"isPublic", false}, {"likes", 3}});
        admin().set("users/ada/characters/c1", {{"name", "Nell"}, {"id", "c1"}});
        admin().set("scenarios/s1", {{"title", "Rain"}, {"description", "d"}, {"creator_id", "ada"}});
        admin().set("users/ada/scenarios/s1", {{"title", "Rain"}, {"description", "d"}, {"creator_id", "ada"}});
    }
    CloudAdmin admin() { return CloudAdmin(cloud().db()); }
    // A missing document reads as an empty map, which lets callers ask for values without a check
    // of their own.
    CloudMap doc(const QString &path) { return admin().read(path).value_or(CloudMap()); }
    // The body is multipart in each call; a given type replaces just the header, which lets a test
    // send the body under a header that does not fit it. An empty token still sends a Bearer
    // header, with nothing after it.
    platform::net::Response upload(const QByteArray &bytes, const QString &token, const QByteArray &type = {}) {
        const QByteArray boundary = "b0undary";
        platform::net::Headers headers{{"Authorization", "Bearer " + token.toUtf8()},
                                       {"Content-Type", type.isEmpty() ? "multipart/form-data; boundary=" + boundary : type}};
        return runTask(platform::net::request("POST", url("/story/upload-image"), headers,
                                              StoryService::multipartFile("file", "a.png", bytes, boundary), std::chrono::seconds(10)));
    }
    // Each call has to give the same bytes, because the tests compare a fetched picture with a
    // fresh png().
    static QByteArray png() { return qh::test::pngBytes(4, 4, Qt::blue); }
    QString ada, bob;
};

} // namespace

TEST_F(StoryEntityEndpointsTest, OnlyTheMakerChangesWhoCanPlayIt) {
    // An outsider gets 404 and not 403, so the answer does not tell bob that c1 exists.
    EXPECT_EQ(call("PUT", "/character/c1/visibility", R"({"is_public":true})", bob).status, 404);
    EXPECT_FALSE(doc("characters/c1").value("isPublic").toBool());
    // The flag must be a JSON boolean; the text "yes" is refused and not read as true.
    EXPECT_EQ(call("PUT", "/character/c1/visibility", R"({"is_public":"yes"})", ada).status, 400);
    EXPECT_EQ(call("PUT", "/character/c1/visibility", R"({"is_public":true,"confirm_people":false})", ada).status, 200);
    EXPECT_TRUE(doc("characters/c1").value("isPublic").toBool());
    EXPECT_FALSE(doc("users/ada/characters/c1").contains("isPublic")) << "a pointer holds no fields of its own";

    EXPECT_EQ(call("PUT", "/scenario/s1/visibility", R"({"is_public":true})", ada).status, 200);
    EXPECT_TRUE(doc("scenarios/s1").value("isPublic").toBool());
    EXPECT_TRUE(doc("users/ada/scenarios/s1").value("isPublic").toBool()) << "a full copy follows";
    // %20 decodes to a space, so the id asked for is "s 1", and even ada gets 404 for it.
    EXPECT_EQ(call("PUT", "/scenario/s%201/visibility", R"({"is_public":true})", ada).status, 404);
}

TEST_F(StoryEntityEndpointsTest, AnEditWritesThePersonsFieldsAndKeepsTheServersOwn) {
    EXPECT_EQ(call("PATCH", "/story/character/c1", R"({"fields":{"name":"Nora"}})", bob).status, 404);
    EXPECT_EQ(call("PATCH", "/story/character/c1", R"({"fields":{"name":"Nora","tagline":"hi"},"confirm_people":false})", ada).status, 200);
    CloudMap c1 = doc("characters/c1");
    EXPECT_EQ(c1.value("name").toString(), "Nora");
    EXPECT_EQ(c1.value("tagline").toString(), "hi");
    EXPECT_EQ(c1.value("creator_id").toString(), "ada_av1");

    // Each field goes in a request of its own, so that one refused field cannot hide another that
    // would be let through. likes is read again below to show that its number is still the seeded
    // 3.
    for (const char *field : {"creator_id", "likes", "isPublic", "picture"}) {
        const auto refused = call("PATCH", "/story/character/c1", QStringLiteral(R"({"fields":{"%1":"x"}})").arg(field).toUtf8(), ada);
        EXPECT_EQ(refused.status, 400) << field;
    }
    // A key with a dot gets 400 like the server's own fields, while an unknown kind in the address
    // gets 404.
    EXPECT_EQ(call("PATCH", "/story/character/c1", R"({"fields":{"a.b":1}})", ada).status, 400);
    EXPECT_EQ(call("PATCH", "/story/villain/c1", R"({"fields":{}})", ada).status, 404);
    EXPECT_EQ(doc("characters/c1").value("likes").toInt(), 3);
    EXPECT_EQ(call("PATCH", "/story/character/c1", R"({"picture_url":"https://elsewhere.example/x.png"})", ada).status, 400)
        << "only pictures stored here";
}

TEST_F(StoryEntityEndpointsTest, AnUploadedPictureBecomesThePicture) {
    const auto stored = upload(png(), ada);
    ASSERT_EQ(stored.status, 200) << stored.body.toStdString();
    const QString address = QString::fromStdString(parseJson(stored.body)["url"]);
    EXPECT_FALSE(address.isEmpty());
    // Fetched without a token: the returned address is enough to read the picture.
    const auto fetched = runTask(platform::net::get(QUrl(address), std::chrono::seconds(10)));
    EXPECT_EQ(fetched.body, png());

    // The address is that of ada's picture, and using another person's picture gives 400 further
    // down. The 404 here shows that bob's missing right to the scene decides the answer.
    EXPECT_EQ(call("PATCH", "/story/scenario/s1", QStringLiteral(R"({"fields":{},"picture_url":"%1"})").arg(address).toUtf8(), bob).status, 404);
    EXPECT_EQ(call("PATCH", "/story/scenario/s1", QStringLiteral(R"({"fields":{},"picture_url":"%1"})").arg(address).toUtf8(), ada).status, 200);
    EXPECT_EQ(doc("scenarios/s1").value("picture").toString(), address);

    const auto bobs = upload(png(), bob);
    const QString bobsAddress = QString::fromStdString(parseJson(bobs.body)["url"]);
    EXPECT_EQ(call("PATCH", "/story/scenario/s1", QStringLiteral(R"({"picture_url":"%1"})").arg(bobsAddress).toUtf8(), ada).status, 400)
        << "another person's picture is not this person's to use";

    // Three failures with three statuses: bytes that are no picture despite the name a.png give
    // 415, a body under a header that is not multipart 400, and an empty token 401.
    EXPECT_EQ(upload("not a picture", ada).status, 415);
    EXPECT_EQ(upload(png(), ada, "application/json").status, 400);
    EXPECT_EQ(upload(png(), {}).status, 401);
}

TEST_F(StoryEntityEndpointsTest, ARedrawnPictureComesFromTheImageEndpointInTheBackground) {
    // Has to run before the image model is set: without one the route answers 501 and names the
    // variable to set.
    const auto unset = call("POST", "/story/character/c1/picture/redraw", "{}", ada);
    EXPECT_EQ(unset.status, 501);
    EXPECT_TRUE(QString::fromUtf8(unset.body).contains("QUARNHOLD_IMAGE_MODEL")) << unset.body.toStdString();

    configureModel();
    env.set(server::MediaSettings::ImageModelVariable, "fake-image");
    EXPECT_EQ(call("POST", "/story/character/c1/picture/redraw", "{}", bob).status, 404);
    // The provider returns the picture as Base64 inside JSON; the decoded bytes are expected
    // behind the stored address.
    provider.on("POST", "/v1/images/generations")
        .reply(FakeReply::jsonValue(200, {{"data", {{{"b64_json", png().toBase64().toStdString()}}}}}));
    const auto started = call("POST", "/story/character/c1/picture/redraw", "{}", ada);
    ASSERT_EQ(started.status, 200) << started.body.toStdString();
    // The 200 may come back before the drawing is finished, so the document is polled. c1 is
    // seeded without a picture_status, hence "ready" has to come from this redraw.
    ASSERT_TRUE(waitUntil([&] { return doc("characters/c1").value("picture_status").toString() == "ready"; }))
        << doc("characters/c1").value("picture_status").toString().toStdString();
    const QString address = doc("characters/c1").value("picture").toString();
    EXPECT_EQ(runTask(platform::net::get(QUrl(address), std::chrono::seconds(10))).body, png());
    EXPECT_TRUE(provider.requestsTo("POST", "/v1/images/generations").first().json()["prompt"].get<std::string>().find("Nell")
                != std::string::npos) << "the prompt describes the character";

    // Replaces the earlier reply for this route. picture_status still says "ready" from the first
    // drawing, so waiting for "failed" cannot end early on an old value.
    provider.on("POST", "/v1/images/generations").reply(500, R"({"error":{"message":"down"}})");
    ASSERT_EQ(call("POST", "/story/character/c1/picture/redraw", "{}", ada).status, 200);
    ASSERT_TRUE(waitUntil([&] { return doc("characters/c1").value("picture_status").toString() == "failed"; }));
    EXPECT_EQ(doc("characters/c1").value("picture").toString(), address) << "a failed drawing keeps the picture";
}

TEST_F(StoryEntityEndpointsTest, ANewCharacterOrSceneIsWrittenByTheModelAndStoredPrivate) {
    const QByteArray body = R"({"description":"A lighthouse keeper who never sleeps","creator_id":"ada_av1","isPublic":false})";
    const auto noModel = call("POST", "/character/create", body, ada);
    EXPECT_EQ(noModel.status, 503) << "without a model nothing is made";
    EXPECT_FALSE(parseJson(noModel.body)["detail"].get<std::string>().empty());

    configureModel();
    // The answer arrives inside a Markdown code fence, with blanks around the name and with a
    // blank and a number among the traits. The checks below expect "Wren" and the single trait
    // "watchful".
    provider.on("POST", "/v1/chat/completions")
        .reply(completion(R"(```json
{"name": " Wren ", "tagline": "Keeps the light", "ai_message": "You came through the storm.", "traits": ["watchful", " ", 3], "tags": "x"}
```)"));
    const auto made = call("POST", "/character/create", body, ada);
    ASSERT_EQ(made.status, 200) << made.body.toStdString();
    const Json answer = parseJson(made.body);
    EXPECT_EQ(answer["success"], true);
    const QString id = QString::fromStdString(answer["id"].get<std::string>());
    // The id is given twice, under "id" and under a key for the kind; the scene further down is
    // found by its scenario_id.
    EXPECT_EQ(answer["character_id"], answer["id"]);
    const CloudMap stored = doc("characters/" + id);
    EXPECT_EQ(stored.value("name").toString(), "Wren");
    EXPECT_EQ(stored.value("creator_id").toString(), "ada_av1");
    EXPECT_FALSE(stored.value("isPublic").toBool()) << "a new entity is always private";
    // The model's ai_message is stored under the name greeting.
    EXPECT_EQ(stored.value("greeting").toString(), "You came through the storm.");
    EXPECT_EQ(platform::cloud::toJson(stored)["traits"], Json::array({"watchful"})) << "blank and non-text items are dropped";
    EXPECT_EQ(stored.value("picture_status").toString(), "none") << "no image model: nothing is drawn";
    EXPECT_TRUE(platform::text::parseIso(stored.value("creation_timestamp").toString()))
        << "cards read the creation time as text: a stored time leaves the card unreadable";
    EXPECT_EQ(doc("users/ada/characters/" + id).value("id").toString(), id) << "the maker's list names it";
    // messages[1] is the person's own text, passed on word for word; messages[0] holds the rules
    // for the model.
    const QString asked = QString::fromStdString(provider.requestsTo("POST", "/v1/chat/completions").last().json()["messages"][1]["content"].get<std::string>());
    EXPECT_EQ(asked, "A lighthouse keeper who never sleeps");
    const QString rules = QString::fromStdString(provider.requestsTo("POST", "/v1/chat/completions").last().json()["messages"][0]["content"].get<std::string>());
    EXPECT_TRUE(rules.contains("When the person gives the character a name, that is its \"name\", word for word."))
        << "a name the person gave is kept: " << rules.toStdString();

    // A scene answers with its own id key; an answer without a title is asked once more, then refused.
    provider.on("POST", "/v1/chat/completions").reply(completion(R"({"title": "Harbour", "ai_message": "Fog rolls in.", "themes": ["Trust"]})"));
    // The blanks around the description are cut before it is stored, and the theme "Trust" is
    // stored in lower case.
    const auto scene = call("POST", "/scenario/create", R"({"description":"  A heist where my best friend is the mole ","creator_id":"ada_av1"})", ada);
    ASSERT_EQ(scene.status, 200) << scene.body.toStdString();
    const QString sceneId = QString::fromStdString(parseJson(scene.body)["scenario_id"].get<std::string>());
    EXPECT_EQ(platform::cloud::toJson(doc("scenarios/" + sceneId))["themes"], Json::array({"trust"}));
    EXPECT_EQ(doc("scenarios/" + sceneId).value("user_description").toString(), "A heist where my best friend is the mole");
    // Counts how often the model is asked: two answers without a name end the request with 502,
    // and no third try follows.
    int tries = 0;
    provider.on("POST", "/v1/chat/completions").handle([&](const RecordedRequest &) {
        ++tries;
        return completion(R"({"tagline": "no name"})");
    });
    EXPECT_EQ(call("POST", "/character/create", body, ada).status, 502);
    EXPECT_EQ(tries, 2);
}

TEST_F(StoryEntityEndpointsTest, CreationRefusesOthersShortTextsAndForeignPictures) {
    configureModel();
    // Has to stay 0 through all the refusals. It is checked before the first request that is
    // accepted, because that one does reach the model.
    int asked = 0;
    provider.on("POST", "/v1/chat/completions").handle([&](const RecordedRequest &) {
        ++asked;
        return completion(R"({"name": "Wren", "ai_message": "Hi"})");
    });
    // adam_av1 begins with "ada" but not with "ada_", so comparing the bare person's id as a
    // prefix would let it through. The third text is 29 characters long but 19 once trimmed, one
    // below the length that "exactly twenty chars" meets further down. The last body is valid JSON
    // but not an object.
    const struct {
        const char *body;
        int status;
    } cases[] = {
        {R"({"description":"A lighthouse keeper who never sleeps","creator_id":"bob_av1"})", 403},
        {R"({"description":"A lighthouse keeper who never sleeps","creator_id":"adam_av1"})", 403},
        {R"({"description":"   nineteen chars okay       ","creator_id":"ada_av1"})", 400},
        {R"({"description":"A lighthouse keeper who never sleeps","creator_id":"ada_av1","picture_url":"https://example.com/a.png"})", 400},
        {R"([1])", 400},
    };
    for (const auto &c : cases) EXPECT_EQ(call("POST", "/character/create", c.body, ada).status, c.status) << c.body;
    // Each used to reach the model and then fail to be stored (a 500).
    const std::string huge(1024 * 1024, 'a');
    for (const char *path : {"/character/create", "/scenario/create"}) {
        for (const Json &body : {Json{{"description", huge}, {"creator_id", "ada_av1"}},
                                 Json{{"description", "A lighthouse keeper who never sleeps"}, {"creator_id", "ada_" + huge}}}) {
            const auto refused = call("POST", path, QByteArray::fromStdString(body.dump()), ada);
            EXPECT_EQ(refused.status, 400) << path;
            EXPECT_FALSE(parseJson(refused.body)["detail"].get<std::string>().empty()) << path;
        }
    }
    EXPECT_EQ(asked, 0) << "refusals never reach the model";
    // Twenty characters are just enough, and the person's bare id serves as creator_id without an
    // avatar part.
    EXPECT_EQ(call("POST", "/character/create", R"({"description":"exactly twenty chars","creator_id":"ada"})", ada).status, 200);

    const QString picture = QString::fromStdString(parseJson(upload(png(), ada).body)["url"].get<std::string>());
    // With an image model set a drawing would be possible, so the empty list of image requests
    // below shows that the given picture is what stopped it.
    env.set(server::MediaSettings::ImageModelVariable, "fake-image");
    const Json withPicture{{"description", "A lighthouse keeper who never sleeps"}, {"creator_id", "ada_av1"}, {"picture_url", picture.toStdString()}};
    const auto made = call("POST", "/character/create", QByteArray::fromStdString(withPicture.dump()), ada);
    ASSERT_EQ(made.status, 200) << made.body.toStdString();
    const CloudMap stored = doc("characters/" + QString::fromStdString(parseJson(made.body)["id"].get<std::string>()));
    EXPECT_EQ(stored.value("picture").toString(), picture);
    EXPECT_EQ(stored.value("picture_status").toString(), "ready");
    EXPECT_TRUE(provider.requestsTo("POST", "/v1/images/generations").isEmpty()) << "an own picture is not drawn over";
}

TEST(MultipartForm, ReadsPartsAndRefusesBrokenBodies) {
    // The second part contains --xyz in the middle of a line. No line break stands before it, so
    // it belongs to the data and must not end the part.
    const QByteArray body = "--xyz\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\none\r\n"
                            "--xyz\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f.bin\"\r\nContent-Type: image/png\r\n\r\n"
                            "two--xyz still two\r\n--xyz--\r\n";
    // The boundary is quoted in the header and bare in the body, so the parser has to drop the
    // quotes before it looks for delimiters.
    const auto form = server::MultipartForm::parse("multipart/form-data; boundary=\"xyz\"", body);
    ASSERT_TRUE(form);
    ASSERT_EQ(form->parts.size(), 2);
    EXPECT_EQ(form->part("a")->body, "one");
    EXPECT_EQ(form->part("file")->fileName, "f.bin");
    EXPECT_EQ(form->part("file")->contentType, "image/png");
    EXPECT_EQ(form->part("file")->body, "two--xyz still two") << "a delimiter without its line break is data";
    EXPECT_EQ(form->part("missing"), nullptr);

    // The first two pair a good body with a header that lacks the boundary or has another type, so
    // the header alone can be the reason for the refusal. The other three have a good header and
    // lack the closing delimiter, the blank line after the part's headers, or a delimiter at all.
    const struct {
        const char *type;
        QByteArray body;
    } broken[] = {
        {"multipart/form-data", body},
        {"text/plain; boundary=xyz", body},
        {"multipart/form-data; boundary=xyz", "--xyz\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno end"},
        {"multipart/form-data; boundary=xyz", "--xyz\r\nno blank line"},
        {"multipart/form-data; boundary=xyz", "nothing"},
    };
    for (const auto &b : broken) EXPECT_FALSE(server::MultipartForm::parse(b.type, b.body)) << b.type << " " << b.body.toStdString();
}

TEST(StoryPeopleCheck, NamesComeFromTheJournalAndAreFoundAsWholeWords) {
    using server::StoryPeopleCheck;
    // Mara Quinn yields both the full name and its first word. Tobias is the lone capitalised word
    // at the start of its sentence, where a capital says nothing, and is left out; Harbour stands
    // inside a sentence and is taken.
    const QStringList names = StoryPeopleCheck::journalNames(
        {"Had coffee with Mara Quinn on Monday. Tobias called later, and I was glad.", "Rain all day. Walked to the Harbour alone.",
         "Nobody came. Yesterday was long."});
    EXPECT_TRUE(names.contains("Mara Quinn"));
    EXPECT_TRUE(names.contains("Mara"));
    EXPECT_TRUE(names.contains("Harbour")) << "a capitalised word inside a sentence may be a name";
    for (const char *none : {"Monday", "I", "Tobias", "Rain", "Nobody", "Yesterday", "Had"})
        EXPECT_FALSE(names.contains(none)) << none << ": common words and a sentence's lone first word";

    struct Case {
        const char *text;
        QStringList people;
    };
    // The longest name wins at one place: "Mara Quinn" is reported without an extra "Mara".
    // Amaranth contains the letters of Mara, but not as a word of their own.
    const QList<Case> cases{
        {"Mara waits by the lamp.", {"Mara"}},
        {"Mara Quinn keeps the light.", {"Mara Quinn"}},
        {"Amaranth grows by the door.", {}},
        {"Nobody here.", {}},
    };
    for (const Case &c : cases) EXPECT_EQ(StoryPeopleCheck::namedIn(c.text, names), c.people) << c.text;
}

TEST_F(StoryEntityEndpointsTest, AStoryNamingPeopleFromTheJournalAsksBeforeItGoesPublicOrIsEdited) {
    // The entry is marked as not encrypted, and it supplies the names that the story's text is
    // compared with.
    admin().set("users/ada/journal_entries/2026-06-01",
                {{"entries", platform::cloud::CloudArray{CloudMap{{"entry", "Had lunch with Mara Quinn. Later Tobias called."},
                                                                  {"encrypted", false}}}}});
    admin().set("characters/c1", {{"name", "Nell"}, {"description", "Mara Quinn is her sister."}, {"creator_id", "ada_av1"}, {"isPublic", false}});

    // The description names Mara Quinn and the request does not confirm, so the 409 carries the
    // names to ask about, and c1 must still be private afterwards.
    const auto refused = call("PUT", "/character/c1/visibility", R"({"is_public":true,"confirm_people":false})", ada);
    ASSERT_EQ(refused.status, 409);
    const Json detail = parseJson(refused.body)["detail"];
    EXPECT_EQ(detail["reason"], "names_real_people");
    EXPECT_EQ(detail["people"], Json::array({"Mara Quinn"}));
    EXPECT_FALSE(doc("characters/c1").value("isPublic").toBool());
    EXPECT_EQ(call("PUT", "/character/c1/visibility", R"({"is_public":false})", ada).status, 200) << "going private never asks";
    EXPECT_EQ(call("PUT", "/character/c1/visibility", R"({"is_public":true,"confirm_people":true})", ada).status, 200);
    EXPECT_TRUE(doc("characters/c1").value("isPublic").toBool());

    // This edit leaves confirm_people out, which has the same effect as false. The code
    // names_real_people stands under "error" here but under "reason" in the visibility answer, so
    // a client has to look in both places.
    const auto edit = call("PATCH", "/story/character/c1", R"({"fields":{"tagline":"Waits for Mara"}})", ada);
    ASSERT_EQ(edit.status, 409);
    const Json editDetail = parseJson(edit.body)["detail"];
    EXPECT_EQ(editDetail["error"], "names_real_people");
    // Just the edited text is reported: the description holds Mara Quinn, yet the list names Mara
    // from the new tagline alone. For the same reason the last edit below needs no confirmation.
    EXPECT_EQ(editDetail["people"], Json::array({"Mara"}));
    EXPECT_FALSE(doc("characters/c1").contains("tagline"));
    EXPECT_EQ(call("PATCH", "/story/character/c1", R"({"fields":{"tagline":"Waits for Mara"},"confirm_people":true})", ada).status, 200);
    EXPECT_EQ(doc("characters/c1").value("tagline").toString(), "Waits for Mara");
    EXPECT_EQ(call("PATCH", "/story/character/c1", R"({"fields":{"tagline":"Waits for the tide"}})", ada).status, 200);
}
