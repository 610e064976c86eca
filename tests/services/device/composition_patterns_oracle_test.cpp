// The composition tools' patterns against Node's own RegExp: the same subjects through both,
// and they must agree on whether each matches and on every group's span.
#include <gtest/gtest.h>

#include "node_script.h"
#include "platform/json.h"
#include "regex_oracle.h"
#include "services/device/composition/composition_patterns.h"

using qh::CompositionPatterns;
using qh::Json;

namespace {

// Near misses such as data-composition-idx, data-durations and <videos> sit beside real matches,
// so that a pattern that ends its name too loosely shows up. The no-break spaces are there because
// JavaScript's \s takes them and PCRE's does so only with Unicode properties on. The subjects
// ending in a newline catch a PCRE $ that matches before the final newline, which JavaScript's
// does not without the m flag.
const QStringList &compositionSubjects() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for the caller.
    static const QStringList s = {
        QStringLiteral("<div data-composition-id=\"a\" data-duration=\"2.5\" data-width=\"9\">"),
        QStringLiteral("<img\ndata-composition-id='x'/>"),
        QStringLiteral("<div data-composition-idx><p data-durations>"),
        QStringLiteral("<BODY class=k><Script data-zq-slots></script><script>gsap.to()</script>"),
        QStringLiteral("<script\tdata-zq-slots>window.__timelines</script>"),
        QStringLiteral("<Video data-src=\"x\" data-id=\"k\" data-start=\"0\"><audio src = 'a.mp3' id=\"m\">"),
        QStringLiteral("<videos src=\"x\">"),
        QStringLiteral(":root{--d: 2s; --e:\u00a0var(--f)} .x{--a : var(--b)}"),
        QStringLiteral("style = \"animation: spin var(--d, 1s ) linear; Animation-Duration:var(--e)\""),
        QStringLiteral("STYLE=\"color: var(--c)\" style=\"\""),
        QStringLiteral("var( --x ,  calc(1s) ) var(--y,2s) var(--z)"),
        QStringLiteral("src=\"/a b.png\" poster='file:///c d.jpg' src=\"multi\nline\" data-src=''"),
        QStringLiteral("url( 'assets/x.png' ) url(\"a.png\") url(b.png) url(\"c.png') url()"),
        QStringLiteral("My Clip #1 (final)"),
        QStringLiteral("C:\\media\\a.png"),
        QStringLiteral("/home/a.png"),
        QStringLiteral("relative/a.png"),
        QStringLiteral("width: 1280px; max-width:300 px; height:\u00a0720px"),
        QStringLiteral("data-duration=1.25 data-duration='3' data-duration=\"4.5\""),
        QStringLiteral("orbit-card"),
        QStringLiteral("-orbit"),
        QStringLiteral("orbit card\n"),
        QStringLiteral("data-composition-variables='[{&quot;id&quot;:1}]'"),
        QStringLiteral("proj_12-AB"),
        QStringLiteral("abc"),
        QStringLiteral("abcd\n"),
        QString(),
    };
    return s;
}

} // namespace

// A new pattern is covered as soon as CompositionPatterns::all() returns it, but it needs subjects
// above that both match it and just miss it.
TEST(CompositionPatterns, MatchAsNodeDoes) {
    qh::test::expectMatchesAsNode(CompositionPatterns::all(), compositionSubjects());
}
