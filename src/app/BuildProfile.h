// The build profile: constants of this platform's build, and the fixed UI texts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace hxz::app {

// Where the game is played: in the launcher's own game window or in the separate desktop client.
// Any other value enables neither kind's extras.
enum class GameClient : std::int32_t { LauncherWindow = 5, DesktopClient = 6 };

// The largest program a launcher downloads as an update, and the publishing tool publishes.
inline constexpr std::uint64_t kUpdateSizeLimit = 256ull * 1024 * 1024;

struct BuildProfile {
    std::string DesktopAniExeName;
    std::string InstanceTag;
    std::string FlashCheckUrl;
    std::string FlashCheckPage;
    std::string LoginPageElementName;
    std::string UpdaterExeName;
    std::string GameCode;
    std::string AgentId;
    std::string AgentLabel;
    std::string GameBootPage;
    std::string GameBootMarker;
    std::string AirGameBootPage;
    std::string GameBootExtraQuery;
    std::string UpdateLogNameFormat;
    std::string UpdateParamNameFormat;
    std::string VersionFileUrlFormat;
    std::string GameTitleFormat;
    std::string ZoneTitleFormat;
    std::string GameLoginPageMarker;
    std::string LoginPageMarker;
    std::string LoginPageUrl;
    std::string AirLoginPageUrl;
    std::string BuildStamp;
    std::string ForumUrl;
    std::string RechargeUrl;
    std::string CustomerServiceUrl;
    std::string MainSiteUrl;
    std::string AppTitleFormat;
    std::string ServerInfoUrlFormat;
    std::string AdReportUrl;
    bool DesktopAniLaunchOnAutorun = false;
    bool DesktopAniAutostart = false;
    GameClient ClientKind = GameClient::LauncherWindow;
    bool UseDataFolder = true;
    bool DesktopAniEnabled = false;
    bool CloseButtonHides = false;
    std::string PromoterId;
    std::string GameBootPromoterId;
    // A self-update download longer than this many bytes is refused.
    std::uint64_t UpdateSizeLimit = kUpdateSizeLimit;
    // A program on probation after a swap whose start-up has not completed within this many
    // milliseconds ends itself with an error.
    std::uint32_t ProbationLimitMs = 120000;
    // PEM public key ("-----BEGIN PUBLIC KEY-----") that update program files are signed with;
    // empty when the build knows none.
    std::string UpdatePublicKey;

    // Name of the launcher settings file; prefixed with the agent id when finalised.
    std::string SettingsFileName = "pm_config.ini";
};

// What changes while the launcher runs. It starts as the finished build profile's values and is
// owned by the launcher: the settings file and its macros change the four addresses, the data
// folder choice may switch UseDataFolder off and the game replaces the zone title format. (The
// server information address the update check learns lives with the worker's shared fields.)
struct RunTimeValues {
    std::string LoginPageUrl;
    std::string AirLoginPageUrl;
    std::string AdReportUrl;
    std::string PromoterId;
    std::string ZoneTitleFormat;
    bool UseDataFolder = true;

    static RunTimeValues From(const BuildProfile& profile);
};

// The four entries a build's embedded configuration and the settings file may replace, with
// the key that holds each, in the order they are read and written: the build profile's entry
// (embedded configuration, at start-up) and the run-time value (settings file).
struct ReplaceableEntry {
    const char* key;
    std::string BuildProfile::*entry;
    std::string RunTimeValues::*value;
};
inline constexpr ReplaceableEntry kReplaceableEntries[] = {
    {"pm", &BuildProfile::LoginPageUrl, &RunTimeValues::LoginPageUrl},
    {"airpm", &BuildProfile::AirLoginPageUrl, &RunTimeValues::AirLoginPageUrl},
    {"adurl", &BuildProfile::AdReportUrl, &RunTimeValues::AdReportUrl},
    {"pmid", &BuildProfile::PromoterId, &RunTimeValues::PromoterId},
};

// The values this binary was built with (generated from profiles/ at configure time).
BuildProfile BuiltInProfile();
const char* BuildProfileName();
// The program's version, "a.b.c.d" (the build's HXZ_VERSION, generated from
// cmake/ProgramVersion.cpp.in).
const char* ProgramVersionText();
// What stands right before the version in the program file, where the publishing tool reads it.
inline constexpr std::string_view kProgramVersionMarker = "hxzlogin:program-version=";

// The embedded configuration's replacements for the replaceable entries, by key ("pm", "airpm",
// "adurl", "pmid"); an empty value replaces nothing.
using ProfileOverrides = std::map<std::string, std::string>;

// The finished profile: the format entries completed with the agent's values, then the
// overrides applied. A step that fails skips the remaining steps and keeps what was reached.
// The same inputs always give the same profile.
BuildProfile FinishBuildProfile(BuildProfile builtIn, const ProfileOverrides& overrides = {});

// The fixed UI texts, in their declared order.
namespace ui {
inline constexpr const char* UpdateWindowCaption = "自动更新";
inline constexpr const char* UpdateLabelInitial = "检查更新";
inline constexpr const char* UpdateStateStarting = "正在启动检查更新";
inline constexpr const char* UpdateStateFetching = "正在获取最新版信息";
inline constexpr const char* UpdateStateUpToDate = "已经是最新版,不需要更新";
inline constexpr const char* UpdateStateDownloading = "正在下载最新版";
inline constexpr const char* UpdateStateDownloaded = "最新版下载成功";
inline constexpr const char* UpdateStateUpdated = "最新版更新成功";
inline constexpr const char* UpdateReadyLabel = "最新版更新成功,是否需要运行新版本？";
inline constexpr const char* UpdateReadyPrompt = "《%s》极速登录器更新完成，是否运行新版登陆器？";
inline constexpr const char* UpdateReadyCaption = "提示";
inline constexpr const char* UpdatePendingLabel = "最新版更新成功,是否需要运行新版本？";
inline constexpr const char* UpdatePendingPrompt =
    "新版《%s》极速登录器已经下载完成，还没更新，是否要现在更新成新版登录器？";
inline constexpr const char* UpdatePendingCaption = "提示";
inline constexpr const char* UpdateWaitingLabel = "正在检查更新";
inline constexpr const char* ClearIeCheckCaption = "清理浏览器缓存";
inline constexpr const char* ClearFlashCheckCaption = "清理FLASH缓存";
inline constexpr const char* ClearConfirmHint =
    "该操作会删除缓存中所有的文件和状态，是否继续\r清理缓存？\r若继续，在输入框中输入\"YES\":";
inline constexpr const char* ClearButtonCaption = "清理缓存";
inline constexpr const char* ClearIeLogLine = "清理浏览器缓存";
inline constexpr const char* ClearIeApiErrorPrefix = "API清理浏览器缓存(error):";
inline constexpr const char* ClearIeApiCountPrefix = "API清理浏览器缓存:";
inline constexpr const char* ClearFlashLogLine = "清理flash缓存";
inline constexpr const char* ClearDnsLogLine = "清理dns缓存";
inline constexpr const char* QuitConfirmPrompt = "正在游戏中，是否确认退出游戏《星澜录》？";
inline constexpr const char* QuitConfirmCaption = "提示";
inline constexpr const char* ZoneTitleFallbackFormat = "%s[%s区]";
inline constexpr const char* PageLoadedNote = "网页加载完毕！";
inline constexpr const char* MenuReloadCaption = "刷新";
inline constexpr const char* MenuShowHideCaption = "隐藏/显示";
inline constexpr const char* MenuClearCacheCaption = "清理缓存";
inline constexpr const char* MenuHostsCaption = "打开HOSTS";
inline constexpr const char* MenuQuitCaption = " 退出";
inline constexpr const char* MenuResetWindowCaption = "重置窗口";
inline constexpr const char* AniMenuStartGameCaption = "启动游戏";
inline constexpr const char* AniMenuStopCaption = "停止动画";
inline constexpr const char* TrayButtonHint = "快捷键F9";
inline constexpr const char* FlashTooOldPrompt =
    "您安装的flash版本过低,点击确定下载新版flash安装文件,点击取消可以继续游戏,"
    "但是游戏中无法使用右键!!"
    "您当前flash版本为:%s(%s)";
inline constexpr const char* FlashTooOldCaption = "提示";
}  // namespace ui

}  // namespace hxz::app
