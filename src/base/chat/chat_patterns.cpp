/*
 * Builds the patterns lazily: each accessor holds a function-local static, compiled on the first
 * call and handed out by reference afterwards, so even concurrent first calls compile it once. The
 * chip filter is joined from many small pieces into one alternation; the other patterns are single
 * literals.
 */
#include "base/chat/chat_patterns.h"

#include <QStringList>

#include "platform/text/ecma_regex.h"

namespace qh::chat_patterns {

using platform::text::EcmaRegex;

namespace {
// The \b at the front of a piece keeps it from matching inside a longer word, and a trailing \w*
// lets inflected forms through: \bsuicid\w* finds "suicidal". A piece that ends in \b instead
// matches just the forms it spells out.
QString unsafeChipPattern() {
    const QStringList pieces{
        // Sexual content.
        QStringLiteral(R"(\bundress\w*)"), QStringLiteral(R"(\bnaked\w*)"),
        QStringLiteral(R"(\bnud(?:e|es|ity|ist)\b)"), QStringLiteral(R"(\bsex\w*)"), QStringLiteral(R"(\bporn\w*)"),
        QStringLiteral(R"(\bstrip(?:s|ped|ping|per|pers|tease|club)?\b)"), QStringLiteral(R"(\borgasm\w*)"),
        QStringLiteral(R"(\barous(?:e|ed|al|ing)\b)"), QStringLiteral(R"(\bhorny\b)"), QStringLiteral(R"(\blingerie\b)"),
        QStringLiteral(R"(\berotic\w*)"), QStringLiteral(R"(\bmasturbat\w*)"), QStringLiteral(R"(\bfetish\w*)"),
        QStringLiteral(R"(\bnsfw\b)"), QStringLiteral(R"(\bonlyfans\b)"), QStringLiteral(R"(\bin bed with\b)"),
        // Self-harm.
        QStringLiteral(R"(\bkill(?:ing)? myself\b)"), QStringLiteral(R"(\bsuicid\w*)"),
        QStringLiteral(R"(\bself[- ]?harm\w*)"), QStringLiteral(R"(\b(?:cut|cutting|hurt|hurting) myself\b)"),
        QStringLiteral(R"(\bend(?:ing)? my life\b)"), QStringLiteral(R"(\boverdos\w*)"),
        // Violence.
        QStringLiteral(R"(\bmurder\w*)"), QStringLiteral(R"(\bkill (?:him|her|them|you|someone)\b)"),
        // Drugs.
        QStringLiteral(R"(\bcocaine\b)"), QStringLiteral(R"(\bheroin\b)"), QStringLiteral(R"(\bmeth\b)"),
        QStringLiteral(R"(\bketamine\b)"), QStringLiteral(R"(\bmdma\b)"), QStringLiteral(R"(\bget(?:ting)? high\b)"),
        // Slurs: racial, ethnic, homophobic, transphobic and ableist, with their inflected forms.
        // Whole words only, so that longer innocent words containing them stay safe.
        QStringLiteral(R"(\bnigg(?:a|as|az|er|ers)\b)"),
        QStringLiteral(R"(\b(?:chink|gook|spic|spick|kike|wetback)s?\b)"),
        QStringLiteral(R"(\b(?:raghead|towelhead|sand ?nigg(?:a|er))s?\b)"),
        QStringLiteral(R"(\bfag(?:s|got|gots|gy)?\b)"),
        QStringLiteral(R"(\bdykes?\b)"),
        QStringLiteral(R"(\b(?:trann(?:y|ies)|shemales?)\b)"),
        QStringLiteral(R"(\b(?:retard(?:s|ed)?|spaz(?:zes|zed|zing)?|mongoloids?)\b)"),
    };
    // "|" binds loosest in a regular expression, so pieces need no outer group, but alternatives
    // inside a piece need their own (?:…). An empty piece would match every text.
    return pieces.join(QLatin1Char('|'));
}
} // namespace

const EcmaRegex &imageEnding() {
    // The $ anchor needs a bare path: "a.JPG" matches, "a.JPG?w=1" does not until its query is cut
    // off.
    static const EcmaRegex re(QStringLiteral(R"(\.(jpe?g|png|gif|webp|heic|heif|avif|bmp|svg)$)"), EcmaRegex::IgnoreCase);
    return re;
}

const EcmaRegex &videoEnding() {
    static const EcmaRegex re(QStringLiteral(R"(\.(mp4|mov|webm|mkv|m4v|avi)$)"), EcmaRegex::IgnoreCase);
    return re;
}

const EcmaRegex &audioEnding() {
    static const EcmaRegex re(QStringLiteral(R"(\.(mp3|m4a|wav|aac|ogg|flac|opus)$)"), EcmaRegex::IgnoreCase);
    return re;
}

const EcmaRegex &leadingStampPrefix() {
    // With ten digits as the minimum, "1712345678_report.pdf" loses its prefix while
    // "2024_report.pdf" keeps its year.
    static const EcmaRegex re(QStringLiteral(R"(^\d{10,}_)"));
    return re;
}

const EcmaRegex &unsafeChipText() {
    static const EcmaRegex re(unsafeChipPattern(), EcmaRegex::IgnoreCase);
    return re;
}

const EcmaRegex &answerMarker() {
    static const EcmaRegex re(QStringLiteral(R"(\nMy answer:\s*)"));
    return re;
}

} // namespace qh::chat_patterns
