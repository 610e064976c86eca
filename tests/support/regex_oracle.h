#pragma once
#include <gtest/gtest.h>
#include <QString>
#include <QStringList>
#include "platform/json.h"
#include "platform/text/ecma_regex.h"
#include "node_script.h"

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

// Runs every named pattern over every subject here and in Node's own RegExp, and expects the
// same match spans; the test is skipped where Node cannot run.
template <typename NamedPatterns>
void expectMatchesAsNode(const NamedPatterns &patterns, const QStringList &subjects) {
    Json request = {{"patterns", Json::array()}, {"subjects", Json::array()}};
    for (const auto &[name, regex] : patterns) {
        ASSERT_TRUE(regex->isValid()) << name.toStdString() << ": " << regex->errorString().toStdString();
        request["patterns"].push_back({{"pattern", regex->pattern().toStdString()},
                                       {"flags", regexFlagLetters(regex->flags()).toStdString()}});
    }
    for (const QString &s : subjects) request["subjects"].push_back(s.toStdString());
    QString why;
    const std::optional<Json> node = runNodeScript(kRegexSpansScript, request, &why);
    if (!node) GTEST_SKIP() << why.toStdString();
    ASSERT_EQ(node->size(), size_t(patterns.size()));
    qsizetype i = 0;
    for (const auto &[name, regex] : patterns) {
        const Json &theirs = (*node)[size_t(i++)];
        ASSERT_FALSE(theirs.contains("error")) << name.toStdString();
        for (qsizetype j = 0; j < subjects.size(); ++j)
            EXPECT_EQ(regexSpans(regex->match(subjects[j]), regex->captureCount()), theirs[size_t(j)])
                << name.toStdString() << " on \"" << subjects[j].toStdString() << "\"";
    }
}

} // namespace qh::test
