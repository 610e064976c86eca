/*
 * Builds each pattern on its first call as a function-local static and returns a reference, so it
 * is constructed once and stays valid until the program ends. The patterns work on raw text rather
 * than a parsed document, and the tag patterns take the first > as the end of a tag. Flags decide
 * letter case: bodyTag finds <BODY>, while hasStart does not find DATA-START. The all() table
 * repeats each accessor by name, so a new pattern has to be entered there too.
 */
#include "services/device/composition/composition_patterns.h"

namespace qh {

// Matches the whole opening tag, whatever the element, because [^>]* cannot run past the tag that
// holds the attribute.
const CompositionPatterns::Regex &CompositionPatterns::compositionTag() {
    static const Regex re(QStringLiteral(R"(<[^>]*\bdata-composition-id\b[^>]*>)"), Regex::NoFlags);
    return re;
}
// Looks for the attribute's name only, so it matches with or without a value.
const CompositionPatterns::Regex &CompositionPatterns::hasDuration() {
    static const Regex re(QStringLiteral(R"(\bdata-duration\b)"), Regex::NoFlags);
    return re;
}
const CompositionPatterns::Regex &CompositionPatterns::hasWidth() {
    static const Regex re(QStringLiteral(R"(\bdata-width\b)"), Regex::NoFlags);
    return re;
}
const CompositionPatterns::Regex &CompositionPatterns::hasStart() {
    static const Regex re(QStringLiteral(R"(\bdata-start\b)"), Regex::NoFlags);
    return re;
}
const CompositionPatterns::Regex &CompositionPatterns::hasNoTimeline() {
    static const Regex re(QStringLiteral(R"(\bdata-no-timeline\b)"), Regex::NoFlags);
    return re;
}
const CompositionPatterns::Regex &CompositionPatterns::bodyTag() {
    static const Regex re(QStringLiteral(R"(<body\b[^>]*>)"), Regex::IgnoreCase);
    return re;
}
// The lookahead searches the rest of the opening tag for the slot marker: <script src="a.js">
// matches and <script data-zq-slots> does not. The match itself covers only "<script".
const CompositionPatterns::Regex &CompositionPatterns::ownScript() {
    static const Regex re(QStringLiteral(R"(<script\b(?![^>]*\bdata-zq-slots\b))"), Regex::IgnoreCase);
    return re;
}
const CompositionPatterns::Regex &CompositionPatterns::timelineMention() {
    static const Regex re(QStringLiteral(R"(__timelines|gsap|data-timeline\b)"), Regex::IgnoreCase);
    return re;
}
// Group 1 tells video from audio. Closing tags do not match, since the name must follow <
// directly.
const CompositionPatterns::Regex &CompositionPatterns::mediaTag() {
    static const Regex re(QStringLiteral(R"(<(video|audio)\b[^>]*>)"), Regex::IgnoreCase);
    return re;
}
const CompositionPatterns::Regex &CompositionPatterns::hasSrc() {
    static const Regex re(QStringLiteral(R"(\bsrc\s*=)"), Regex::NoFlags);
    return re;
}
const CompositionPatterns::Regex &CompositionPatterns::hasId() {
    static const Regex re(QStringLiteral(R"(\bid\s*=)"), Regex::NoFlags);
    return re;
}
// For "--dur: 2s;" the groups are "--dur" and "2s". The value must be closed by ; or }, so one
// that runs to the end of the text is not matched.
const CompositionPatterns::Regex &CompositionPatterns::varDeclaration() {
    static const Regex re(QStringLiteral(R"((--[A-Za-z0-9_-]+)\s*:\s*([^;}{]+)[;}])"), Regex::NoFlags);
    return re;
}
// Splits style="color:red" into the opening up to the quote, the body color:red and the closing
// quote, so the body can be changed while the rest is kept. Only double-quoted attributes match.
const CompositionPatterns::Regex &CompositionPatterns::styleAttribute() {
    static const Regex re(QStringLiteral(R"((style\s*=\s*")([^"]*)("))"), Regex::IgnoreCase);
    return re;
}
// Neither gap may cross a semicolon, which ties var( to the animation's own value: "animation:
// spin var(--d)" matches, "animation: spin 2s; color: var(--c)" does not.
const CompositionPatterns::Regex &CompositionPatterns::animatedByVar() {
    static const Regex re(QStringLiteral(R"(animation[^:;]*:[^;]*var\()"), Regex::IgnoreCase);
    return re;
}
// Covers the longhands as well: "animation-delay: 1s" gives "animation-delay:" and " 1s".
const CompositionPatterns::Regex &CompositionPatterns::animationDeclaration() {
    static const Regex re(QStringLiteral(R"((animation[a-z-]*\s*:)([^;]*))"), Regex::IgnoreCase);
    return re;
}
// "var(--d, 2s)" gives "--d" and the fallback "2s"; without a fallback group 2 takes no part. A
// fallback cannot hold parentheses, so in "var(--a, var(--b))" the match is the inner "var(--b)".
const CompositionPatterns::Regex &CompositionPatterns::varReference() {
    static const Regex re(QStringLiteral(R"(var\(\s*(--[A-Za-z0-9_-]+)\s*(?:,\s*([^()]*))?\))"), Regex::NoFlags);
    return re;
}
// The \2 demands the same quote that opened the value, so src="it's.png" yields it's.png in full.
// DotAll lets a value span lines.
const CompositionPatterns::Regex &CompositionPatterns::mediaAttribute() {
    static const Regex re(QStringLiteral(R"(\b(src|poster)\s*=\s*(["'])(.*?)\2)"), Regex::DotAll);
    return re;
}
// Group 1 is the quote, or empty for an unquoted path, and \1 then asks for the same at the end;
// group 2 is the path.
const CompositionPatterns::Regex &CompositionPatterns::cssUrl() {
    static const Regex re(QStringLiteral(R"(url\(\s*(["']?)([^"')]+)\1\s*\))"), Regex::NoFlags);
    return re;
}
// Takes a run of disallowed characters as one match, so "a  b" has a single match for both spaces.
// Of these patterns it alone is Global.
const CompositionPatterns::Regex &CompositionPatterns::unsafeStem() {
    static const Regex re(QStringLiteral(R"([^A-Za-z0-9._-]+)"), Regex::Global);
    return re;
}
// Accepts a leading slash or a drive letter with either slash: "/a", "C:/a" and "C:\a" match,
// while "a/b" and "C:a" do not.
const CompositionPatterns::Regex &CompositionPatterns::absolutePath() {
    static const Regex re(QStringLiteral(R"(^(?:[A-Za-z]:[/\\]|/))"), Regex::NoFlags);
    return re;
}
const CompositionPatterns::Regex &CompositionPatterns::compositionIdValue() {
    static const Regex re(QStringLiteral(R"(data-composition-id=["']([^"']+))"), Regex::NoFlags);
    return re;
}
// Whole pixels only: "width: 1920px" gives 1920, while "width: 12.5px" does not match.
const CompositionPatterns::Regex &CompositionPatterns::cssWidth() {
    static const Regex re(QStringLiteral(R"(width\s*:\s*(\d+)\s*px)"), Regex::NoFlags);
    return re;
}
const CompositionPatterns::Regex &CompositionPatterns::cssHeight() {
    static const Regex re(QStringLiteral(R"(height\s*:\s*(\d+)\s*px)"), Regex::NoFlags);
    return re;
}
// Takes the value in either quote style or bare. Digits and dots are accepted in any arrangement,
// so "1.2.3" matches too and the caller still has to check the number.
const CompositionPatterns::Regex &CompositionPatterns::durationValue() {
    static const Regex re(QStringLiteral(R"(data-duration=["']?([0-9.]+))"), Regex::NoFlags);
    return re;
}
// One to 81 characters, the first a letter or digit; slashes, dots and capitals are refused.
const CompositionPatterns::Regex &CompositionPatterns::itemName() {
    static const Regex re(QStringLiteral(R"(^[a-z0-9][a-z0-9-]{0,80}$)"), Regex::NoFlags);
    return re;
}
const CompositionPatterns::Regex &CompositionPatterns::declaredVariables() {
    static const Regex re(QStringLiteral(R"(data-composition-variables='([^']*)')"), Regex::NoFlags);
    return re;
}
const CompositionPatterns::Regex &CompositionPatterns::declaredDuration() {
    // The raw string needs its own delimiter because the pattern contains )" which would otherwise
    // end the literal early.
    static const Regex re(QStringLiteral(R"re(data-duration="([0-9.]+)")re"), Regex::NoFlags);
    return re;
}
const CompositionPatterns::Regex &CompositionPatterns::projectId() {
    static const Regex re(QStringLiteral(R"(^[A-Za-z0-9_-]{4,128}$)"), Regex::NoFlags);
    return re;
}

QList<std::pair<QString, const CompositionPatterns::Regex *>> CompositionPatterns::all() {
    return {
        {QStringLiteral("compositionTag"), &compositionTag()},
        {QStringLiteral("hasDuration"), &hasDuration()},
        {QStringLiteral("hasWidth"), &hasWidth()},
        {QStringLiteral("hasStart"), &hasStart()},
        {QStringLiteral("hasNoTimeline"), &hasNoTimeline()},
        {QStringLiteral("bodyTag"), &bodyTag()},
        {QStringLiteral("ownScript"), &ownScript()},
        {QStringLiteral("timelineMention"), &timelineMention()},
        {QStringLiteral("mediaTag"), &mediaTag()},
        {QStringLiteral("hasSrc"), &hasSrc()},
        {QStringLiteral("hasId"), &hasId()},
        {QStringLiteral("varDeclaration"), &varDeclaration()},
        {QStringLiteral("styleAttribute"), &styleAttribute()},
        {QStringLiteral("animatedByVar"), &animatedByVar()},
        {QStringLiteral("animationDeclaration"), &animationDeclaration()},
        {QStringLiteral("varReference"), &varReference()},
        {QStringLiteral("mediaAttribute"), &mediaAttribute()},
        {QStringLiteral("cssUrl"), &cssUrl()},
        {QStringLiteral("unsafeStem"), &unsafeStem()},
        {QStringLiteral("absolutePath"), &absolutePath()},
        {QStringLiteral("compositionIdValue"), &compositionIdValue()},
        {QStringLiteral("cssWidth"), &cssWidth()},
        {QStringLiteral("cssHeight"), &cssHeight()},
        {QStringLiteral("durationValue"), &durationValue()},
        {QStringLiteral("itemName"), &itemName()},
        {QStringLiteral("declaredVariables"), &declaredVariables()},
        {QStringLiteral("declaredDuration"), &declaredDuration()},
        {QStringLiteral("projectId"), &projectId()},
    };
}

} // namespace qh
