#pragma once
#include <QString>
#include <optional>

#include "platform/json.h"

// Runs a Node script once with JSON on stdin and reads its JSON answer from stdout (the
// oracle of the ECMAScript patterns). None, with why set, when node is missing or fails.
std::optional<qh::Json> runNodeScript(const char *script, const qh::Json &input, QString *why);

// For {patterns: [{pattern, flags}], subjects: [text]}: per pattern, per subject, the match's
// group spans as [start, end] in UTF-16 units (null for a group that did not take part), null
// for no match, or {error} when Node cannot compile the pattern.
inline constexpr char kRegexSpansScript[] = R"js(
let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', d => { input += d; });
process.stdin.on('end', () => {
  const { patterns, subjects } = JSON.parse(input);
  const out = patterns.map(p => {
    let re;
    try { re = new RegExp(p.pattern, p.flags + 'd'); } catch (e) { return { error: String(e.message) }; }
    return subjects.map(s => {
      const m = re.exec(s);
      return m ? m.indices.map(x => (x === undefined ? null : [x[0], x[1]])) : null;
    });
  });
  process.stdout.write(JSON.stringify(out));
});
)js";
