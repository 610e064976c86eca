#pragma once
#include <QString>
#include "platform/json.h"
#include "platform/text/ecma_regex.h"

namespace qh::test {

using platform::text::EcmaRegex;

// A pattern's flags as the letters Node's RegExp takes.
inline QString regexFlagLetters(EcmaRegex::Flags f) {
    QString out;
    if (f.testFlag(EcmaRegex::IgnoreCase)) out += u'i';
    if (f.testFlag(EcmaRegex::Multiline)) out += u'm';
    if (f.testFlag(EcmaRegex::DotAll)) out += u's';
    return out;
}

// A match's group spans in the form the Node oracle script answers (null: no match, or a group
// that did not take part).
inline Json regexSpans(const EcmaRegex::Match &m, int groups) {
    if (!m.hasMatch()) return nullptr;
    Json out = Json::array();
    for (int g = 0; g <= groups; ++g) {
        if (m.hasCaptured(g)) out.push_back({m.capturedStart(g), m.capturedEnd(g)});
        else out.push_back(nullptr);
    }
    return out;
}

} // namespace qh::test
