#pragma once
#include <QList>
#include <QString>
#include <utility>
#include "platform/text/ecma_regex.h"

namespace qh {

// Every regular expression the composition tools read compositions and arguments with, in one
// place, so that one table test holds them all against an ECMAScript engine.
class CompositionPatterns {
public:
    using Regex = platform::text::EcmaRegex;
    CompositionPatterns() = delete;

    // The composition element's tag and the attributes looked for on it.
    static const Regex &compositionTag();
    static const Regex &hasDuration();
    static const Regex &hasWidth();
    static const Regex &hasStart();
    static const Regex &hasNoTimeline();
    static const Regex &bodyTag();
    // A script of the composition's own (not the slot script), and a timeline mentioned anywhere.
    static const Regex &ownScript();
    static const Regex &timelineMention();
    static const Regex &mediaTag();
    static const Regex &hasSrc();
    static const Regex &hasId();
    // Custom properties inside inline animation declarations.
    static const Regex &varDeclaration();
    static const Regex &styleAttribute();
    static const Regex &animatedByVar();
    static const Regex &animationDeclaration();
    static const Regex &varReference();
    // Media references, and what staging makes of a file's name.
    static const Regex &mediaAttribute();
    static const Regex &cssUrl();
    static const Regex &unsafeStem();
    static const Regex &absolutePath();
    // What a render files and a registry install reports.
    static const Regex &compositionIdValue();
    static const Regex &cssWidth();
    static const Regex &cssHeight();
    static const Regex &durationValue();
    static const Regex &itemName();
    static const Regex &declaredVariables();
    static const Regex &declaredDuration();
    static const Regex &projectId();

    static QList<std::pair<QString, const Regex *>> all();
};

} // namespace qh
