#include "native/command_line.h"

#include <cstring>

#ifndef QH_APP_VERSION
#define QH_APP_VERSION "0.0.0"
#endif

namespace qh {

namespace {
constexpr const char *kUsage =
    "Usage: quarnhold [OPTION] [quarnhold://LINK]\n"
    "Quarnhold, your personal AI agent on this computer.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -v, --version  show the version and exit\n"
    "\n"
    "With Quarnhold already open, a second start brings its window forward and hands it the link.\n";
} // namespace

std::optional<int> answerOnTerminal(int argc, const char *const argv[], std::FILE *out) {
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
            std::fprintf(out, "Quarnhold %s\n", QH_APP_VERSION);
            std::fflush(out);
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace qh
