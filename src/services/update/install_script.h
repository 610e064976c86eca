#pragma once
#include <QString>

namespace qh {

// The shell script that swaps the installed bundle for the downloaded one after the
// application has quit. It is fixed text: every path reaches it as an argument, never
// spliced into the script.
//
//   /bin/sh <script> <disk image> <bundle> <pid> <sha256 of the image> <log file>
class InstallScript {
public:
    InstallScript() = delete;

    static QString text();
};

} // namespace qh
