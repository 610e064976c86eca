#pragma once
#include <QDebug>
#include <QString>
#include <QtGlobal>

// The application's diagnostic output channels:
// - plain print: print(), always written to standard output;
// - the debug-print hook: qDebug(), lines starting with the caller's tag ("[tray] …");
// - named logging categories (QLoggingCategory) of the application's own code.
// silenceDebugOutput() turns the last two off for the rest of the run.
namespace qh::platform::log {

// Writes `text` and a line feed to standard output at once, whatever the message handler.
void print(const QString &text);

// A debug line that starts with `tag`, text written without quotes:
//     debugLine("[tray]") << "menu rebuilt with" << count << "items";
QDebug debugLine(const QString &tag);

// Installs a message handler that drops debug lines and everything from the application's own
// named logging categories; warnings and errors of the default category and of Qt's own
// categories still reach the handler that was installed before. Called once at start-up;
// calling it again changes nothing.
void silenceDebugOutput();
// Puts the handler from before silenceDebugOutput() back (tests).
void restoreDebugOutput();
bool isDebugOutputSilenced();

// The rule of the silenced handler: true for a debug message of any category, and for any
// message but a fatal one from a named category other than Qt's own ("qt.*", "qml", "js").
bool isDroppedWhenSilenced(QtMsgType type, const char *category);

} // namespace qh::platform::log
