#pragma once

namespace qh::platform::text {
class EcmaRegex;
}

// Every regular expression of the chat's text rules, compiled once (ECMAScript dialect).
namespace qh::chat_patterns {

// File-name endings that decide an attachment's kind when its declared kind is unknown;
// case-insensitive, tested in this order.
const platform::text::EcmaRegex &imageEnding();
const platform::text::EcmaRegex &videoEnding();
const platform::text::EcmaRegex &audioEnding();

// A leading run of ten or more digits and "_" (upload time stamps in stored file names).
const platform::text::EcmaRegex &leadingStampPrefix();

// Any match makes a suggested follow-up chip unsafe; case-insensitive.
const platform::text::EcmaRegex &unsafeChipText();

// The line feed that starts the answer part of a "You asked me:" message, with the white
// space after "My answer:".
const platform::text::EcmaRegex &answerMarker();

} // namespace qh::chat_patterns
