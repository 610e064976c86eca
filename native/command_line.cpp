/*
 * Settles from the arguments alone whether the process should print something and end or go on to
 * start. answerOnTerminal() walks them from left to right, and the first help, version or unknown
 * option decides the exit code. Names it does not handle itself go to qtOption(), which searches a
 * fixed table; a match is skipped together with its value.
 */
#include "native/command_line.h"

#include <cstring>

#include "base/config/app_version.h"

namespace qh {

namespace {
constexpr const char *kUsage =
    "Usage: quarnhold [OPTION] [quarnhold://LINK]\n"
    "Quarnhold, your personal AI agent on this computer.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -v, --version  show the version and exit\n"
    "\n"
    "Qt's own options (-platform NAME, -style NAME, -reverse, ...) are passed on to Qt.\n"
    "With Quarnhold already open, a second start brings its window forward and hands it the link.\n";

// The options QGuiApplication and QApplication take themselves, and whether a value follows.
struct QtOption {
    const char *name;
    bool value;
};
// An option absent here is refused with exit code 2. The flag matters as much as the name: a wrong
// true would swallow the next argument, a wrong false would have the value examined as an argument
// of its own.
constexpr QtOption kQtOptions[] = {
    {"platform", true},  {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qmljsdebugger", true}, {"qwindowgeometry", true}, {"qwindowicon", true},  {"qwindowtitle", true},
    {"display", true},   {"geometry", true},           {"style", true},         {"stylesheet", true},
    {"session", true},   {"title", true},              {"icon", true},          {"reverse", false},
    {"widgetcount", false}, {"nograb", false},         {"dograb", false},       {"sync", false},
};

// The Qt option `arg` names ("-style", "--style", "-style=fusion"), or null.
const QtOption *qtOption(const char *arg) {
    // The caller has made sure of a leading dash and at least one more character, so reading
    // arg[1] is within the string.
    const char *name = arg + (arg[1] == '-' ? 2 : 1);
    const size_t length = std::strcspn(name, "=");
    // Comparing lengths first keeps a prefix from matching: "-plat" is not "platform", while
    // "--style=fusion" is cut to the five characters of "style".
    for (const QtOption &option : kQtOptions)
        if (std::strlen(option.name) == length && std::strncmp(option.name, name, length) == 0) return &option;
    return nullptr;
}
} // namespace

std::optional<int> answerOnTerminal(int argc, const char *const argv[], std::FILE *out, std::FILE *err) {
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (!arg) continue;
        if (std::strcmp(arg, "--") == 0) break;  // what follows is a link, never an option
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kUsage, out);
            std::fflush(out);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0) {
            std::fprintf(out, "Quarnhold %s\n", kAppVersion);
            std::fflush(out);
            return 0;
        }
        if (arg[0] != '-' || arg[1] == '\0') continue;  // a link, or "-"
        if (const QtOption *option = qtOption(arg)) {
            // In "-style fusion" the value is stepped over unexamined, even if it looks like an
            // option; "-style=fusion" carries its own. A value missing at the end just ends the
            // loop.
            if (option->value && !std::strchr(arg, '=')) ++i;
            continue;
        }
        std::fprintf(err, "quarnhold: unknown option '%s'\n\n%s", arg, kUsage);
        std::fflush(err);
        return 2;
    }
    return std::nullopt;
}

} // namespace qh
