/*
 * Checks how reference pictures get their storage paths, which profile images are offered, and how
 * picked files are uploaded. The first two parts call static functions with plain values. The
 * upload part writes real files to the temporary home, signs in, and scripts the reservation
 * endpoint, whose answer decides whether an upload goes ahead. The path rules come back there: the
 * cleaned key and the pick index can be read in the returned addresses.
 */
#include <gtest/gtest.h>

#include <QFile>
#include "features/main/view/search_agent/widgets/context_image_picker.h"
#include "signed_in_cloud.h"

using namespace qh;

namespace {

TEST(ContextImagePicker, StorageKeysBecomeOneSafeSegment) {
    // Each character other than an ASCII letter, digit, "_" or "-" becomes one underscore:
    // "../../" is six such characters, so six underscores precede the x. An empty key would leave
    // an empty path segment and becomes "default".
    const std::pair<QString, QString> cases[] = {
        {"run 7/a", "run_7_a"},       {"", "default"},          {"ok_KEY-9", "ok_KEY-9"},
        {"../../x", "______x"},       {"\u00E9t\u00E9", "_t_"},
    };
    for (const auto &[key, cleaned] : cases) EXPECT_EQ(ContextImagePicker::cleanedStorageKey(key), cleaned) << key.toStdString();
    EXPECT_EQ(ContextImagePicker::storagePath("u1", "agent_image_references", "", 1700, 0),
              "users/u1/agent_image_references/default/1700_0.jpg");
    // A draft id from the server never reaches the path as it is.
    EXPECT_EQ(ContextImagePicker::storagePath("u1", "idea_references",
                                              ContextImagePicker::slideReferenceKey("../../other_user/x"), 5, 2),
              "users/u1/idea_references/regen_______other_user_x/5_2.jpg");
}

TEST(ContextImagePicker, ProfileImagesListThePortraitFirstAndOnce) {
    // The portrait's address returns in context_images and is dropped there, so its first name
    // stands. A description is trimmed and used as the name, and an entry without one is called
    // "Reference". The local path, the number and the repeated string are left out.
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
    EXPECT_TRUE(ContextImagePicker::profileImagesOf(Json{{"imageUrl", "ftp://x"}}).isEmpty());
}

class ContextImageUpload : public test::SignedInCloudTest {
protected:
    // The file is closed when f goes out of scope, so its bytes are on disk before a test uses the
    // path. Names must differ within a test, or one picture overwrites another.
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
    // Nobody is signed in yet, so the upload yields no addresses.
    EXPECT_TRUE(test::runTask(ContextImagePicker::uploadPicked(files, "agent_image_references", "run 1")).isEmpty());

    signIn("u1");
    server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"reservation_id":"r1"})");
    const QStringList urls = test::runTask(ContextImagePicker::uploadPicked(files, "agent_image_references", "run 1"));
    ASSERT_EQ(urls.size(), 3);
    // The object name is a single URL segment, so its slashes appear as %2F; "run 1" has been
    // cleaned to "run_1".
    EXPECT_TRUE(urls[0].contains("agent_image_references%2Frun_1%2F")) << urls[0].toStdString();
    // The number before .jpg is the position in the picked list, so the third file ends in _2.
    EXPECT_TRUE(urls[2].contains("_2.jpg")) << urls[2].toStdString();

    server.on("POST", "/api/v2/storage/reserve").reply(402, R"({"detail":"full"})");
    EXPECT_TRUE(test::runTask(ContextImagePicker::uploadPicked(files, "agent_image_references", "k")).isEmpty());
}

} // namespace
