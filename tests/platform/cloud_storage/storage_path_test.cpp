/*
 * Pins the string rules for object paths and their URLs with tables of inputs and expected
 * results. The functions are called directly, with no server or storage set up, so the tests do
 * not depend on each other. The one setting they read is the default list of public prefixes.
 */
#include <gtest/gtest.h>

#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_path.h"

using namespace qh::platform::cloud;

TEST(StoragePath, NormalizeKeepsGoodPathsAndRefusesEscapes) {
    // nullopt means refused, while an empty result is an accepted path: "" and "/" both give it. A
    // slash at either end is dropped, but an empty, "." or ".." segment, a backslash or a control
    // character refuses the whole path. The length limit is inclusive: 1024 characters pass, 1025
    // do not.
    const struct { QString in; std::optional<QString> out; } cases[] = {
        {"a/b.png", QString("a/b.png")},
        {"/a/b/", QString("a/b")},
        {"", QString()},
        {"/", QString()},
        {"users/u1/My File (1).mp3", QString("users/u1/My File (1).mp3")},
        {QString::fromUtf8("caf\u00e9/\u2603.txt"), QString::fromUtf8("caf\u00e9/\u2603.txt")},
        {"a//b", std::nullopt},
        {"a/./b", std::nullopt},
        {"a/../b", std::nullopt},
        {"..", std::nullopt},
        {"../etc/passwd", std::nullopt},
        {"a\\b", std::nullopt},
        {QString("a") + QChar(0) + "b", std::nullopt},
        {"a\nb", std::nullopt},
        {QString(1025, 'x'), std::nullopt},
        {QString(1024, 'x'), QString(1024, 'x')},
    };
    // Only the first 40 characters are printed, to keep the two very long cases readable.
    for (const auto &c : cases) EXPECT_EQ(StoragePath::normalize(c.in), c.out) << c.in.left(40).toStdString();
}

TEST(StoragePath, EncodesLikeEncodeUriComponent) {
    // Slashes are encoded too, so a whole object path fits in one URL segment. Other characters go
    // byte by byte as UTF-8: U+00E9 is two bytes and becomes %C3%A9.
    const struct { QString in; const char *out; } cases[] = {
        {"-_.!~*'()", "-_.!~*'()"},
        {"a/b c", "a%2Fb%20c"},
        {"x+y&z=1?#%", "x%2By%26z%3D1%3F%23%25"},
        {QString::fromUtf8("\u00e9"), "%C3%A9"},
        {"[]@:,;$", "%5B%5D%40%3A%2C%3B%24"},
    };
    for (const auto &c : cases) EXPECT_EQ(StoragePath::encodeUriComponent(c.in), c.out) << c.in.toStdString();
}

TEST(StoragePath, ContentTypeFromExtension) {
    // The extension is matched without regard to case and only in the last segment, so the dot in
    // "dir.v2/noext" does not count. A name that only starts or ends with a dot has no extension
    // and gets the general type.
    const struct { const char *name; const char *type; } cases[] = {
        {"a/photo.PNG", "image/png"},   {"x.jpeg", "image/jpeg"},      {"song.mp3", "audio/mpeg"},
        {"clip.mp4", "video/mp4"},      {"data.json", "application/json"}, {"noext", "application/octet-stream"},
        {"dir.v2/noext", "application/octet-stream"}, {".hidden", "application/octet-stream"},
        {"odd.xyz", "application/octet-stream"},      {"trailing.", "application/octet-stream"},
    };
    for (const auto &c : cases) EXPECT_EQ(StoragePath::contentTypeFor(c.name), c.type) << c.name;
}

TEST(StoragePath, PublicByFlagOrPrefix) {
    const QStringList prefixes = StorageSettings().publicPrefixes;
    EXPECT_TRUE(StoragePath::isPublic("character_display_images/a.png", {}, prefixes));
    EXPECT_TRUE(StoragePath::isPublic("public/social-post/routines.json", {}, prefixes));
    EXPECT_FALSE(StoragePath::isPublic("public/social-post/other.json", {}, prefixes));
    // A prefix counts from the start of the path, not from a folder further down.
    EXPECT_FALSE(StoragePath::isPublic("users/u/character_display_images/a.png", {}, prefixes));
    EXPECT_TRUE(StoragePath::isPublic("users/u/a.png", "true", prefixes));
    // The flag must be exactly "true"; other casing leaves the object private.
    EXPECT_FALSE(StoragePath::isPublic("users/u/a.png", "TRUE", prefixes));
}

TEST(StoragePath, LoggableUrlDropsTheQuery) {
    // A token can sit in the query or in the fragment, and both are cut. The encoded slash stays
    // as it was.
    EXPECT_EQ(CloudStorage::loggableUrl("http://h:1/v0/b/b/o/a%2Fb?alt=media&token=secret"), "http://h:1/v0/b/b/o/a%2Fb");
    EXPECT_EQ(CloudStorage::loggableUrl("http://h/x#token=secret"), "http://h/x");
    EXPECT_EQ(CloudStorage::loggableUrl("gs://b/a"), "gs://b/a");
}
