/*
 * Checks two settings of ThreadNeighbours that hold for the whole process: the words that mark a
 * stopped reply and the function that names the active agent. Each test changes its setting and
 * ends by restoring it, because a changed value would reach later tests.
 */
#include <gtest/gtest.h>
#include "services/chat/thread_neighbours.h"

namespace qh::test {
namespace {

TEST(ThreadNeighbours, StopMarkers) {
    // The marker has to close the text. White space after it is ignored, but another line such as
    // "more" is not, and the word without its underscores is no marker.
    const struct { const char *text; bool stopped; } cases[] = {
        {"Partial answer\n\n_Stopped._", true},
        {"Partial answer\n\n_Stopped._  \n", true},
        {"_Stopped._", true},
        {"Text\n\n_Stopped. The video already being made will still arrive in your Library._", true},
        {"Text\n\n  _Stopped. The picture already being made will still arrive in your Library._  ", true},
        {"_Stopped. The video already being made will still arrive in your Library._\nmore", false},
        {"Stopped.", false},
        {"   ", false},
        {"", false},
    };
    for (const auto &c : cases) EXPECT_EQ(ThreadNeighbours::endsWithStopMarker(QString::fromUtf8(c.text)), c.stopped) << c.text;
    // A phrase without its placeholder matches only the plain marker.
    ThreadNeighbours::setStopWords(QStringLiteral("Halted"), QStringLiteral("Halted for now"));
    // The plain "Stopped" marker still matches after the words change, so replies already stored
    // with it are recognised.
    EXPECT_TRUE(ThreadNeighbours::endsWithStopMarker(QStringLiteral("x _Halted._")));
    EXPECT_TRUE(ThreadNeighbours::endsWithStopMarker(QStringLiteral("x _Stopped._")));
    EXPECT_FALSE(ThreadNeighbours::endsWithStopMarker(QStringLiteral("_Halted for now_")));
    ThreadNeighbours::setStopWords(QStringLiteral("Stopped"), QStringLiteral("Stopped. The {what} already being made will still arrive in your Library."));
}

TEST(ThreadNeighbours, ActiveAgentFallsBackToPrimary) {
    ThreadNeighbours::setActiveAgentSource(nullptr);
    EXPECT_EQ(ThreadNeighbours::activeAgentIdOrPrimary(), QStringLiteral("primary"));
    // A source that answers with an empty id counts as no answer.
    ThreadNeighbours::setActiveAgentSource([] { return std::optional<QString>(QString()); });
    EXPECT_EQ(ThreadNeighbours::activeAgentIdOrPrimary(), QStringLiteral("primary"));
    ThreadNeighbours::setActiveAgentSource([] { return std::optional<QString>(QStringLiteral("a1")); });
    EXPECT_EQ(ThreadNeighbours::activeAgentIdOrPrimary(), QStringLiteral("a1"));
    ThreadNeighbours::setActiveAgentSource(nullptr);
}

} // namespace
} // namespace qh::test
