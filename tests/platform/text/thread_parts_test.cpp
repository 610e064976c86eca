#include <gtest/gtest.h>

#include "platform/text/thread_parts.h"

using qh::platform::text::threadParts;

TEST(ThreadParts, SplitsAtSeparatorLinesOnly) {
    const struct {
        QString in;
        QStringList out;
    } cases[] = {
        {"One post", {"One post"}},
        {"First\n\n---\n\nSecond", {"First", "Second"}},
        {"First\r\n\r\n---\r\n\r\nSecond", {"First", "Second"}},
        {"a\n  ---  \nb\n---\nc", {"a", "b", "c"}},
        {"a\n---\n\n---\nb", {"a", "b"}},                         // an empty part is left out
        {"Line one\nline two\n---\nthree", {"Line one\nline two", "three"}},
        {"a --- b\n----\nc", {"a --- b\n----\nc"}},              // only a line of exactly three hyphens
        {"", {""}},
        {"---", {"---"}},                                          // nothing but separators stays as written
    };
    for (const auto &c : cases) EXPECT_EQ(threadParts(c.in), c.out) << c.in.toStdString();
}
