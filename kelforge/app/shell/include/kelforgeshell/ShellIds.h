#pragma once
// The ids of the commands the application and its main frame answer, of their menus and
// of the texts the shell shows. The document's own commands are in kelforgedoc/CommandIds.h.

#include <cstdint>

namespace kel::forge::shell {

namespace cmd {
inline constexpr std::uint32_t kFileNew = 57600;
inline constexpr std::uint32_t kFileOpen = 57601;
inline constexpr std::uint32_t kFileSave = 57603;
inline constexpr std::uint32_t kFileSaveAs = 57604;
inline constexpr std::uint32_t kRecentFile1 = 57616;  // the recent files take 57616-57621
inline constexpr std::uint32_t kEditCut = 57635;
inline constexpr std::uint32_t kEditCopy = 57634;
inline constexpr std::uint32_t kEditPaste = 57637;
inline constexpr std::uint32_t kAbout = 57664;
inline constexpr std::uint32_t kExit = 57665;
inline constexpr std::uint32_t kHelpIndex = 57667;
inline constexpr std::uint32_t kContextHelp = 57669;
inline constexpr std::uint32_t kHelp = 57670;
inline constexpr std::uint32_t kHelpFinder = 57671;
inline constexpr std::uint32_t kNextPane = 57680;
inline constexpr std::uint32_t kPreviousPane = 57681;
inline constexpr std::uint32_t kViewToolbar = 59392;
inline constexpr std::uint32_t kViewStatusBar = 59393;
inline constexpr std::uint32_t kDelete = 32787;
inline constexpr std::uint32_t kSubmitBug = 32797;
inline constexpr std::uint32_t kListBugs = 32798;
inline constexpr std::uint32_t kMeasuresBeats = 32813;
inline constexpr std::uint32_t kLogWindow = 32814;
}  // namespace cmd

namespace ids {
inline constexpr std::uint32_t kMainFrame = 128;    // menu, accelerators, icon, toolbar
inline constexpr std::uint32_t kDocTemplate = 129;  // the document's menu and strings
inline constexpr std::uint32_t kFrameTitles = 142;  // 142-144: the child frames' titles
inline constexpr std::uint32_t kSplash = 187;       // the splash movie
inline constexpr std::uint32_t kLogDialog = 188;
inline constexpr std::uint32_t kVersionDialog = 190;
inline constexpr std::uint32_t kVersionNote = 60009;
inline constexpr std::uint32_t kReadmeFailed = 60012;
inline constexpr std::uint32_t kWorkspaceFound = 61216;
inline constexpr std::uint32_t kBrowserFailed = 61218;
inline constexpr std::uint32_t kSplashText = 61434;
inline constexpr std::uint32_t kUntitled = 61443;
inline constexpr std::uint32_t kAskToSave = 61446;
inline constexpr std::uint32_t kStatusModified = 59143;
inline constexpr std::uint32_t kNoDocument = 61700;
}  // namespace ids

}  // namespace kel::forge::shell
