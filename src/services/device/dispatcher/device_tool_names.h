#pragma once
#include <QString>

// The names of the tools that act on this computer. Each is written here once; the tool
// table, the routes of the agent's tools, the approval rules and the activity words all
// read these.
namespace qh::device_tool {
inline const QString kActivityCoordinator = QStringLiteral("activity_coordinator");
inline const QString kRenderComposition = QStringLiteral("render_composition");
inline const QString kExportProject = QStringLiteral("export_project");
inline const QString kRecordAppDemo = QStringLiteral("record_app_demo");
inline const QString kHyperframesAdd = QStringLiteral("hyperframes_add");
inline const QString kLibrarySearch = QStringLiteral("library_search");
inline const QString kLibraryThumb = QStringLiteral("library_thumb");
inline const QString kLibraryPromote = QStringLiteral("library_promote");
inline const QString kListBlocks = QStringLiteral("list_blocks");
inline const QString kSaveBlock = QStringLiteral("save_block");
inline const QString kBrowserUse = QStringLiteral("browser_use");
inline const QString kSocialPostBrowser = QStringLiteral("social_post_browser");
inline const QString kAccountSignIn = QStringLiteral("account_sign_in");
inline const QString kLinkedinSponsorBrowser = QStringLiteral("linkedin_sponsor_browser");
inline const QString kLocalFiles = QStringLiteral("local_files");
inline const QString kOpenEditor = QStringLiteral("open_editor");
inline const QString kCloseEditor = QStringLiteral("close_editor");
inline const QString kFetchToLibrary = QStringLiteral("fetch_to_library");
inline const QString kMcpTools = QStringLiteral("mcp_tools");
inline const QString kMcpCall = QStringLiteral("mcp_call");
inline const QString kComputerUse = QStringLiteral("computer_use");
inline const QString kScreenOpen = QStringLiteral("android_screen_open");
inline const QString kScreenSources = QStringLiteral("android_screen_sources");
inline const QString kScreenAnswer = QStringLiteral("android_screen_answer");
inline const QString kScreenClose = QStringLiteral("android_screen_close");
inline const QString kReadSkill = QStringLiteral("read_skill");
inline const QString kInstallFromUrl = QStringLiteral("install_from_url");
inline const QString kNotifyUser = QStringLiteral("notify_user");
inline const QString kRunCommand = QStringLiteral("run_command");
inline const QString kRunPython = QStringLiteral("run_python");
inline const QString kMusicControl = QStringLiteral("music_control");
inline const QString kSenseNow = QStringLiteral("sense_now");
inline const QString kLifeDay = QStringLiteral("life_day");
} // namespace qh::device_tool
