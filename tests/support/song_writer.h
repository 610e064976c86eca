/*
 * Scripts the model's completions endpoint by looking at the first message of each request. A
 * system message with the song maker's opening words gets a whole JSON completion, and other
 * requests get a streamed text.
 */
#pragma once

#include <QString>

#include "fake_model_provider.h"
#include "platform/json_fields.h"

namespace qh::test {

// The song maker's request gets one song of that title with two short tunes; anything else a
// short answer.
inline void answerSongRequests(FakeModelProvider &provider, const QString &title) {
    // The title is captured by value because the handler runs after this function has returned.
    provider.completions().handle([title](const RecordedRequest &request) {
        const Json body = request.json();
        const Json *found = json::member(body, "messages");
        const Json messages = found && found->is_array() ? *found : Json::array();
        // The empty check comes first, since front() needs an element. A body without a messages
        // array ends up here as an empty one and gets the short answer.
        if (messages.empty() || json::string(messages.front(), "role") != u"system" ||
            !json::string(messages.front(), "content").startsWith(QStringLiteral("You write songs"))) {
            FakeReply reply;
            reply.stream = FakeModelProvider::textReply({QStringLiteral("All right.")}).stream();
            return reply;
        }
        // Both tunes have 12 full bars. The first has 12 x 4 = 48 beats at 160 a minute, 18
        // seconds; the second 12 x 3 = 36 beats at 170, about 13 seconds.
        const Json song = {{"title", title.toStdString()},
                           {"style", "folk, acoustic"},
                           {"mood", "calm"},
                           {"lyrics", "Rain on the window\nThe kettle is singing"},
                           {"tunes",
                            {"X:1\nT:Rain\nM:4/4\nL:1/8\nQ:1/4=160\nK:G\nGABc d2 B2 | c2 A2 B2 G2 | GABc d2 g2 | f2 d2 e4 |\n"
                             "GABc d2 B2 | c2 A2 B2 G2 | GABc d2 g2 | f2 d2 e4 |\nGABc d2 B2 | c2 A2 B2 G2 | GABc d2 g2 | f2 d2 g4 |\n",
                             "X:1\nT:Rain\nM:3/4\nL:1/8\nQ:1/4=170\nK:D\nD2 F2 A2 | d4 c2 | B2 A2 F2 | E6 |\n"
                             "D2 F2 A2 | d4 c2 | B2 A2 F2 | E6 |\nD2 F2 A2 | d4 c2 | B2 A2 F2 | D6 |\n"}}};
        // The song goes in as text: content is a string that holds JSON, to be parsed a second
        // time.
        return FakeReply::jsonValue(200, {{"choices", {{{"message", {{"role", "assistant"}, {"content", song.dump()}}}}}}});
    });
}

} // namespace qh::test
