/*
 * Checks how one key press becomes a route: a kind that says who deals with the press, and the
 * JSON messages to send to the remote. A press is built from a Qt key, its text and a few modifier
 * letters, passed to RemoteKeyboard::route with the host's capabilities, and the resulting
 * messages are flattened into one string for comparison. The first test is a table run with the
 * "clip" capability; the second covers a host without it, repeats of held keys and releases.
 */
#include <gtest/gtest.h>
#include <Qt>
#include "features/cloud_screen/remote_keyboard.h"

using namespace qh;

namespace {

using Press = RemoteKeyboard::Press;
using Route = RemoteKeyboard::Route;

// Each letter in mods sets one flag, in whatever order: "CAS" is ctrl, alt and shift together. The
// repeat and up flags keep their defaults, and tests that need them set them afterwards.
Press keyPress(int key, QString text = {}, const char *mods = "") {
    Press p;
    p.key = key;
    p.text = std::move(text);
    const QString m = QLatin1String(mods);
    p.shift = m.contains(u'S');
    p.ctrl = m.contains(u'C');
    p.alt = m.contains(u'A');
    p.meta = m.contains(u'M');
    return p;
}

// Joins the messages in sending order with a space, so a key tap reads as its a:0 message followed
// by a:1, and a route without messages gives an empty string. The comparison is on text, so the
// order of the JSON fields counts too.
QString wireOf(const Route &r) {
    QStringList out;
    for (const Json &m : r.messages) out << QString::fromUtf8(dumpJson(m));
    return out.join(u' ');
}

TEST(RemoteKeyboard, EachKeyBecomesTextANamedKeyOrAChord) {
    const QSet<QString> caps{QStringLiteral("clip")};
    struct Case {
        Press p;
        Route::Kind kind;
        const char *wire;
    };
    // Text alone can't decide a route: Tab and Enter carry "\t" and "\r" but must go out as named
    // keys, and Ctrl+C carries "\x03", so its letter has to come from the key code.
    const Case cases[] = {
        {keyPress(Qt::Key_A, "a"), Route::Handled, R"({"t":"text","s":"a"})"},
        {keyPress(Qt::Key_A, "A", "S"), Route::Handled, R"({"t":"text","s":"A"})"},
        {keyPress(Qt::Key_Tab, "\t"), Route::Handled, R"({"t":"key","a":0,"k":61} {"t":"key","a":1,"k":61})"},
        {keyPress(Qt::Key_Backtab, "", "S"), Route::Handled, R"({"t":"combo","s":"shift+Tab"})"},
        {keyPress(Qt::Key_Enter, "\r"), Route::Handled, R"({"t":"key","a":0,"k":66} {"t":"key","a":1,"k":66})"},
        {keyPress(Qt::Key_F12), Route::Handled, R"({"t":"key","a":0,"k":142} {"t":"key","a":1,"k":142})"},
        {keyPress(Qt::Key_C, "\x03", "C"), Route::Handled, R"({"t":"combo","s":"ctrl+c"})"},
        {keyPress(Qt::Key_C, "c", "M"), Route::Handled, R"({"t":"combo","s":"ctrl+c"})"},
        {keyPress(Qt::Key_Delete, "", "CAS"), Route::Handled, R"({"t":"combo","s":"ctrl+alt+shift+Delete"})"},
        {keyPress(Qt::Key_Space, " ", "C"), Route::Handled, R"({"t":"combo","s":"ctrl+space"})"},
        // Punctuation with a modifier has no chord name: taken, nothing sent.
        {keyPress(Qt::Key_Comma, ",", "C"), Route::Handled, ""},
        // AltGr as Ctrl+Alt: the character, not the chord.
        {keyPress(Qt::Key_E, QStringLiteral("€"), "CA"), Route::Handled, R"({"t":"text","s":"€"})"},
        {keyPress(Qt::Key_E, "e", "CA"), Route::Handled, R"({"t":"combo","s":"ctrl+alt+e"})"},
        // A punctuation key giving its own character is no AltGr character: no chord, nothing sent.
        {keyPress(Qt::Key_Comma, ",", "CA"), Route::Handled, ""},
        {keyPress(Qt::Key_Space, " ", "CA"), Route::Handled, R"({"t":"combo","s":"ctrl+alt+space"})"},
        // Nothing printable: this computer's shortcuts keep it.
        {keyPress(Qt::Key_Shift, "", "S"), Route::Ignored, ""},
        {keyPress(Qt::Key_F11), Route::ToggleImmersive, ""},
        {keyPress(Qt::Key_V, "\x16", "C"), Route::Paste, ""},
        {keyPress(Qt::Key_V, "V", "CS"), Route::Paste, ""},
        {keyPress(Qt::Key_Insert, "", "S"), Route::Paste, ""},
        {keyPress(Qt::Key_V, "v", "CA"), Route::Handled, R"({"t":"combo","s":"ctrl+alt+v"})"},
    };
    // A failed row doesn't stop the loop, so the key number and text are printed to tell which row
    // it was.
    for (const Case &c : cases) {
        const Route r = RemoteKeyboard::route(c.p, caps);
        EXPECT_EQ(r.kind, c.kind) << c.p.key << " " << c.p.text.toStdString();
        EXPECT_EQ(wireOf(r), QString::fromUtf8(c.wire)) << c.p.key << " " << c.p.text.toStdString();
    }
}

TEST(RemoteKeyboard, PasteChordsNeedTheHostsClipboardAndRepeatsPasteNothing) {
    // With no "clip" capability Ctrl+V is an ordinary chord; the table above has the same press as
    // Paste.
    const Route noClip = RemoteKeyboard::route(keyPress(Qt::Key_V, "\x16", "C"), {});
    EXPECT_EQ(noClip.kind, Route::Handled);
    EXPECT_EQ(wireOf(noClip), R"({"t":"combo","s":"ctrl+v"})");
    EXPECT_EQ(RemoteKeyboard::pasteChordFor(keyPress(Qt::Key_V, "V", "CS")), "ctrl+shift+v");
    EXPECT_EQ(RemoteKeyboard::pasteChordFor(keyPress(Qt::Key_Insert, "", "S")), "shift+Insert");
    Press held = keyPress(Qt::Key_V, "\x16", "C");
    // The repeat is taken but sends nothing and is no second Paste, so holding the keys down
    // pastes once.
    held.repeat = true;
    EXPECT_EQ(RemoteKeyboard::route(held, {QStringLiteral("clip")}).kind, Route::Handled);
    EXPECT_TRUE(RemoteKeyboard::route(held, {QStringLiteral("clip")}).messages.isEmpty());
    // A held letter repeats on the remote; F11 toggles only on its first press; releases do nothing.
    Press a = keyPress(Qt::Key_A, "a");
    a.repeat = true;
    EXPECT_EQ(wireOf(RemoteKeyboard::route(a, {})), R"({"t":"text","s":"a"})");
    Press f11 = keyPress(Qt::Key_F11);
    f11.repeat = true;
    EXPECT_EQ(RemoteKeyboard::route(f11, {}).kind, Route::Handled);
    Press up = keyPress(Qt::Key_A, "a");
    up.up = true;
    EXPECT_EQ(RemoteKeyboard::route(up, {}).kind, Route::Ignored);
}

} // namespace
