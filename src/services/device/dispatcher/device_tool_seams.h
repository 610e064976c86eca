#pragma once
#include <memory>

namespace qh {

class ApprovalJudge;
class DeviceBrowser;
class DeviceErrands;
class DeviceTools;
class LibraryTools;
class LocalFilesAccess;
class McpCaller;
class ScreenCapture;

// The neighbours a tool set hands its calls to, one per concern. A tool set fills each one
// left empty with this computer's own.
struct DeviceToolSeams {
    std::shared_ptr<ScreenCapture> screen;
    std::shared_ptr<DeviceBrowser> browser;
    std::shared_ptr<LibraryTools> library;
    std::shared_ptr<McpCaller> mcp;
    std::shared_ptr<LocalFilesAccess> files;
    std::shared_ptr<ApprovalJudge> judge;
    std::shared_ptr<DeviceErrands> errands;
};

// Fills the empty seams of `seams` with the real ones, those of `tools` where they are its own.
void fillDefaultSeams(DeviceTools &tools, DeviceToolSeams &seams);

} // namespace qh
