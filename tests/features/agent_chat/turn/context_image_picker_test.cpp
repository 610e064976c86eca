#include <gtest/gtest.h>

#include <QFile>
#include <QQuickItem>
#include "features/agent_chat/turn/media/context_image_picker.h"
#include "features/agent_chat/turn/media/context_image_strip.h"
#include "features/agent_chat/turn/sheets/profile_image_sheet.h"
#include "platform/os/pickers.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "signed_in_cloud.h"

using namespace qh;

namespace {

TEST(ContextImagePicker, StorageKeysBecomeOneSafeSegment) {
    // Characters other than ASCII letters, digits, underscore and hyphen each become one
    // underscore, so "../../x" turns its six leading characters into six underscores. An empty key
    // becomes "default", so the path never gets an empty segment.
    const std::pair<QString, QString> cases[] = {
        {"run 7/a", "run_7_a"},       {"", "default"},          {"ok_KEY-9", "ok_KEY-9"},
        {"../../x", "______x"},       {"\u00E9t\u00E9", "_t_"},
    };
    for (const auto &[key, cleaned] : cases) EXPECT_EQ(ContextImagePicker::cleanedStorageKey(key), cleaned) << key.toStdString();
    // The last two arguments form the file name: 1700 and 0 give 1700_0.jpg, where the second
    // number tells apart files uploaded together.
    EXPECT_EQ(ContextImagePicker::storagePath("u1", "agent_image_references", "", 1700, 0),
              "users/u1/agent_image_references/default/1700_0.jpg");
    // A draft id from the server never reaches the path as it is.
    EXPECT_EQ(ContextImagePicker::storagePath("u1", "idea_references",
                                              ContextImagePicker::slideReferenceKey("../../other_user/x"), 5, 2),
              "users/u1/idea_references/regen_______other_user_x/5_2.jpg");
}

TEST(ContextImagePicker, ProfileImagesListThePortraitFirstAndOnce) {
    // Seven entries and a portrait shrink to four images. The portrait's repeat is dropped along
    // with its own name, "/local.jpg" and 42 are skipped, and the plain string counts once
    // although it is listed twice. A label is the trimmed description, or "Reference" where there
    // is none.
    const Json avatar = {{"photoUrl", "https://cdn/p.jpg"},
                         {"context_images",
                          {{{"url", "https://cdn/p.jpg"}, {"name", "dup"}},
                           {{"url", "https://cdn/a.jpg"}, {"description", " Beach "}},
                           {{"url", "https://cdn/b.jpg"}},
                           {{"url", "/local.jpg"}},
                           "https://cdn/c.jpg",
                           "https://cdn/c.jpg",
                           42}}};
    EXPECT_EQ(ContextImagePicker::profileImagesOf(avatar),
              (QList<ProfileImage>{{"https://cdn/p.jpg", "Avatar portrait"},
                                   {"https://cdn/a.jpg", "Beach"},
                                   {"https://cdn/b.jpg", "Reference"},
                                   {"https://cdn/c.jpg", "Reference"}}));
    // An address that is not a web address is no portrait either, so the list stays empty.
    EXPECT_TRUE(ContextImagePicker::profileImagesOf(Json{{"imageUrl", "ftp://x"}}).isEmpty());
}

class StripPick : public platform::Pickers {
public:
    std::optional<QString> answer;
    // Keeps the whole request, so a test can check the offered file filters as well as the number
    // of asks.
    QList<platform::FilePickRequest> asked;
    QCoro::Task<std::optional<QString>> pickFile(platform::FilePickRequest request) override {
        asked << request;
        // Answers with a copy, so the same answer remains set for a later pick.
        std::optional<QString> a = answer;
        co_return a;
    }
};

class ContextImageUpload : public test::SignedInCloudTest {
protected:
    // Does not sign in, which lets a test try an upload while signed out before it calls signIn
    // itself.
    void SetUp() override { platform::Pickers::setCurrent(&picker); }
    void TearDown() override { platform::Pickers::setCurrent(nullptr); }
    StripPick picker;
    // Writes a small file into the temporary home and returns its path, so an upload has a file to
    // read.
    QString picture(const QString &name) {
        const QString path = test::TempHome::current()->path() + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("\xFF\xD8 jpeg");
        return path;
    }
};

TEST_F(ContextImageUpload, UploadsInPickOrderAndStopsAtARefusal) {
    const QStringList files{picture("a.jpg"), picture("b.jpg"), picture("c.jpg")};
    // Signed out, the result is an empty list and not an error, even though the files exist.
    EXPECT_TRUE(test::runTask(ContextImagePicker::uploadPicked(files, "agent_image_references", "run 1")).isEmpty());

    signIn("u1");
    server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"reservation_id":"r1"})");
    const QStringList urls = test::runTask(ContextImagePicker::uploadPicked(files, "agent_image_references", "run 1"));
    ASSERT_EQ(urls.size(), 3);
    // The storage path is percent-encoded inside the address: %2F is a slash, and the key "run 1"
    // appears cleaned as run_1.
    EXPECT_TRUE(urls[0].contains("agent_image_references%2Frun_1%2F")) << urls[0].toStdString();
    // Numbering starts at 0 in pick order, so the third file ends in _2.
    EXPECT_TRUE(urls[2].contains("_2.jpg")) << urls[2].toStdString();

    // Scripting the same route again replaces the accepting answer; the refused reservation gives
    // an empty list.
    server.on("POST", "/api/v2/storage/reserve").reply(402, R"({"detail":"full"})");
    EXPECT_TRUE(test::runTask(ContextImagePicker::uploadPicked(files, "agent_image_references", "k")).isEmpty());
}

TEST_F(ContextImageUpload, FromDeviceAsksTheAppPickerAndUploadsOnlyAPick) {
    signIn("u1");
    server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"reservation_id":"r1"})");
    test::QmlHarness h;
    auto *root = qobject_cast<QQuickItem *>(h.load("ContextImageStrip.qml", {{"urls", QStringList{}},
                                                                             {"folder", "agent_image_references"},
                                                                             {"storageKey", "run 1"}}));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    root->setWidth(360);
    // The QML root exposes the C++ strip through its model property, and the proposals have to be
    // observed there.
    auto *refs = root->property("model").value<ContextImageStrip *>();
    ASSERT_TRUE(refs);
    QList<QStringList> proposed;
    QObject::connect(refs, &ContextImageStrip::changeRequested, [&](const QStringList &l) { proposed << l; });
    ASSERT_TRUE(h.waitForFrames(1));

    // Cancelled: nothing is uploaded or proposed.
    test::clickItem(h.find<QQuickItem>("stripFromDevice"));
    ASSERT_TRUE(test::waitUntil([&] { return picker.asked.size() == 1; }));
    // The wait above proves only that the picker was asked. Without settling, the two checks below
    // could pass merely because the work after the pick had not run yet.
    settle();
    EXPECT_TRUE(proposed.isEmpty());
    EXPECT_TRUE(server.requestsTo("POST", "/api/v2/storage/reserve").isEmpty());
    ASSERT_EQ(picker.asked[0].nameFilters.size(), 1);
    EXPECT_TRUE(picker.asked[0].nameFilters[0].contains("*.jpg"));

    picker.answer = picture("pick.jpg");
    test::clickItem(h.find<QQuickItem>("stripFromDevice"));
    ASSERT_TRUE(test::waitUntil([&] { return !proposed.isEmpty(); }));
    ASSERT_EQ(proposed[0].size(), 1);
    EXPECT_TRUE(proposed[0][0].contains("agent_image_references%2Frun_1%2F")) << proposed[0][0].toStdString();
    // One ask per click; the cancelled pick is not repeated.
    EXPECT_EQ(picker.asked.size(), 2);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

} // namespace

TEST(ContextImagePickerChoices, ProfileSheetAndStripProposeListsWithoutDuplicates) {
    const struct { int n; const char *text; } buttons[] = {{0, "Select images"}, {1, "Add 1 image"}, {3, "Add 3 images"}};
    for (const auto &b : buttons) EXPECT_EQ(ContextImagePicker::addButtonText(b.n), b.text);

    ProfileImageSheet sheet;
    sheet.setProperty("attached", QStringList{"https://a/1.jpg"});
    sheet.setImages({QVariantList{"https://a/1.jpg", "Avatar portrait"}, QVariantList{"https://a/2.jpg", "Beach"},
                     QVariantList{"https://a/3.jpg", "Reference"}});
    EXPECT_FALSE(sheet.loading());
    sheet.toggle("https://a/1.jpg");  // already attached: no reaction
    sheet.toggle("https://a/3.jpg");
    sheet.toggle("https://a/2.jpg");
    // The selection keeps the order of the taps, not the order of the tiles, so image 3 comes
    // before image 2.
    EXPECT_EQ(sheet.selected(), (QStringList{"https://a/3.jpg", "https://a/2.jpg"}));
    // For an attached image "Added" takes the place of its own label, here "Avatar portrait".
    EXPECT_EQ(sheet.tiles()[0].toMap().value("label"), "Added");
    EXPECT_EQ(sheet.buttonText(), "Add 2 images");
    sheet.toggle("https://a/3.jpg");
    EXPECT_EQ(sheet.selected(), QStringList{"https://a/2.jpg"});

    ContextImageStrip strip;
    strip.setProperty("attached", QStringList{"https://a/1.jpg"});
    QList<QStringList> proposed;
    QObject::connect(&strip, &ContextImageStrip::changeRequested, [&](const QStringList &l) { proposed << l; });
    // Image 1 is already attached, so merging two chosen addresses gives a list of two and not
    // three.
    strip.fromProfile({"https://a/1.jpg", "https://a/2.jpg"});
    strip.remove(0);
    ASSERT_EQ(proposed.size(), 2);
    EXPECT_EQ(proposed[0], (QStringList{"https://a/1.jpg", "https://a/2.jpg"}));
    // Removal starts from the attached list, which still holds one image because the earlier
    // proposal was never applied; taking out position 0 leaves nothing.
    EXPECT_TRUE(proposed[1].isEmpty());
}
