#include <gtest/gtest.h>

#include "base/chat/thread_titles.h"

using qh::TitleFile;

namespace {
TitleFile file(const char *kind, const char *url, QString title = {}) {
    return TitleFile{QString::fromUtf8(kind), QString::fromUtf8(url), std::move(title)};
}
} // namespace

TEST(ThreadTitles, FilesTitleNamesTheKindsAndCounts) {
    struct Case {
        const char *name;
        QList<TitleFile> files;
        const char *title;
    };
    const Case cases[] = {
        {"no files", {}, ""},
        {"carousel and an upper-case PNG behind a query",
         {file("carousel", "https://cdn.x/a"), file("blob", "https://cdn.x/up/IMG_1.PNG?sig=abc")},
         "2 photos"},
        {"a picture and a song", {file("image", "https://x/a.jpg"), file("music", "https://x/b")}, "2 files"},
        {"audio by ending and by kind", {file("", "https://x/a.OPUS#t=3"), file("Audio", "https://x/b")},
         "2 audio files"},
        {"three documents", {file("document", "a"), file("pdf", "b.pdf"), file("", "c")}, "3 documents"},
        {"two videos", {file("VIDEO", "x"), file("", "https://x/clip.m4v")}, "2 videos"},
        {"one photo", {file("", "https://x/pic.jpeg")}, "Photo"},
        {"one video", {file("", "https://x/v.webm")}, "Video"},
        {"one audio", {file("music", "https://x/song")}, "Audio"},
        {"a PDF named by its stamped, encoded file name",
         {file("file", "https://s.x/o/uploads/1714567890123_Quarterly%20Report%20%C3%A9.pdf?alt=media")},
         "Document: Quarterly Report é.pdf"},
        {"an address ending in a slash has no name", {file("", "https://s.x/folder/")}, "Document"},
        {"a title wins over the address", {file("document", "https://x/1.pdf", "  Notes  ")}, "Document: Notes"},
        {"a blank title falls back to the address", {file("document", "https://x/notes.txt", "   ")},
         "Document: notes.txt"},
        // A query holding a picture ending does not make a PDF a picture.
        {"query is not part of the path", {file("", "https://x/a.pdf?name=b.png")}, "Document: a.pdf"},
    };
    for (const Case &c : cases) EXPECT_EQ(qh::filesTitle(c.files), QString::fromUtf8(c.title)) << c.name;
}

TEST(ThreadTitles, NameOfKeepsUndecodableNamesAndShortStamps) {
    const std::pair<const char *, const char *> cases[] = {
        {"https://x/100%25_sure.pdf", "100%_sure.pdf"},
        {"https://x/50%_off.pdf", "50%_off.pdf"},           // a bare "%" cannot be decoded: kept
        {"https://x/bad%C3.pdf", "bad%C3.pdf"},            // invalid UTF-8: kept
        {"https://x/a+b.pdf", "a+b.pdf"},                  // "+" is not a space in a path
        {"https://x/123456789_x.pdf", "123456789_x.pdf"},  // nine digits are no stamp
        {"https://x/1234567890_", ""},
        {"https://x/1234567890__x.pdf", "_x.pdf"},
        {"https://x/%20%201714567890123_spaced.pdf", "1714567890123_spaced.pdf"},  // stamp must lead
        {"plain-name.pdf#page=2", "plain-name.pdf"},
    };
    for (const auto &[url, name] : cases) {
        EXPECT_EQ(qh::_nameOf(file("document", url)), QString::fromUtf8(name)) << url;
    }
}

TEST(ThreadTitles, PathOfCutsAtTheFirstQueryOrFragment) {
    EXPECT_EQ(qh::_pathOf("https://x/a.png#b?c"), "https://x/a.png");
    EXPECT_EQ(qh::_pathOf("https://x/a.png?b#c"), "https://x/a.png");
    EXPECT_EQ(qh::_pathOf("https://x/a.png"), "https://x/a.png");
}

TEST(ThreadTitles, PlaceholderStandsInForAnAttachmentOnlyMessageButNeverBecomesATitle) {
    EXPECT_EQ(qh::agentMessageText("  \n\t ", true), qh::attachmentOnlyPlaceholder);
    EXPECT_EQ(qh::agentMessageText("  ", false), "");
    EXPECT_EQ(qh::agentMessageText("  look at this \n", true), "look at this");
    EXPECT_EQ(qh::attachmentOnlyPlaceholder,
              "[The user sent the attached file(s) with no message. Look at what they attached and respond to it; "
              "if what they want done with it is unclear, ask.]");

    EXPECT_EQ(qh::messageWords(qh::attachmentOnlyPlaceholder), "");
    EXPECT_EQ(qh::messageWords(" Plan my week "), "Plan my week");
}
