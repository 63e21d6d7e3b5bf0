// The Win32 backend against the real system (run under Wine on the build machine).
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
// clang-format on

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "WineUnmanagedWindows.h"
#include "app/BuildProfile.h"
#include "companions/Companions.h"
#include "desktop/DesktopAni.h"
#include "launcher/Launcher.h"
#include "platform/Config.h"
#include "platform/Controls.h"
#include "platform/win32/Application.h"
#include "platform/win32/BrowserData.h"
#include "platform/win32/BrowserEmulation.h"
#include "platform/win32/HttpClient.h"
#include "platform/win32/Machine.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Resources.h"
#include "platform/win32/Shell.h"
#include "platform/win32/System.h"
#include "platform/win32/WinHandles.h"
#include "platform/win32/WinText.h"

using namespace hxz::platform;
using namespace hxz::platform::win32;

namespace {

// Gives one test a directory of its own under the system's temporary folder. The random number in
// the name keeps test runs from meeting in one place. The destructor removes the directory with
// all its content, so whatever a test checks on disk must be read, and handles to it closed,
// before the object goes out of scope.
class TempDir {
public:
    TempDir() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() / ("hxz-w32-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        // The error_code overload is used because an exception leaving a destructor would end the
        // whole test run. A file that is still held open costs only a leftover directory.
        std::filesystem::remove_all(path_, ignored);
    }
    // Returns narrow text because the backend takes its paths as std::string, while the name comes
    // in wide so that Chinese file names survive. An empty name gives the directory itself with a
    // separator at its end.
    std::string operator/(const std::wstring& name) const {
        return Narrow((path_ / name).wstring());
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A 32-bit BMP of one colour: a picture format GDI+ reads that a test can write by hand.
std::string Bmp(int width, int height, std::uint32_t argb = 0xFF336699) {
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;
    // The cast comes before the multiplication so that the product is worked out in size_t and not
    // in int. At four bytes a pixel each row is already a multiple of four, so the rows need no
    // padding: 64 by 48 gives 12288 bytes after 54 bytes of headers.
    const std::size_t pixelBytes = static_cast<std::size_t>(width) * height * 4;
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = static_cast<DWORD>(file.bfOffBits + pixelBytes);
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
    for (std::size_t i = 0; i < pixelBytes / 4; ++i) {
        // The number goes out in little-endian order, which is the blue, green, red, alpha order
        // of a 32-bit BMP: 0xFF336699 becomes 99 66 33 FF. The rows are all alike, so the
        // bottom-up order that a positive height means makes no difference.
        bytes.append(reinterpret_cast<const char*>(&argb), 4);
    }
    return bytes;
}

HWND Hwnd(const Form& form) {
    return reinterpret_cast<HWND>(form.Handle());
}

// Binary mode keeps line ends and the byte-order mark as they are on disk. A file that cannot be
// opened reads as an empty string, so callers check the size first.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The initializer runs at program start, so the environment is registered before the tests are
// run. GoogleTest takes ownership of the object, which is why nothing here deletes it; the
// variable exists only to make the call happen.
[[maybe_unused]] ::testing::Environment* const kWineEnvironment =
    ::testing::AddGlobalTestEnvironment(new hxz::fake::WineUnmanagedWindows);

}  // namespace

TEST(Win32Text, ConvertsBothWaysAndNeverFailsOnBadInput) {
    // The three escaped bytes are the UTF-8 form of the euro sign, so the text mixes characters of
    // one and three bytes.
    const std::string text = "星澜录 login \xE2\x82\xAC";
    EXPECT_EQ(Widen(text), L"星澜录 login \u20AC");
    EXPECT_EQ(Narrow(Widen(text)), text);
    EXPECT_EQ(Widen(""), L"");
    // 0xFF cannot occur in UTF-8, so that byte alone becomes U+FFFD and its neighbours survive.
    // The string is built from single characters because in a literal the hex escape would take
    // the following b as another digit.
    EXPECT_EQ(Widen(std::string{'a', '\xFF', 'b'}), L"a\uFFFDb");
}

TEST(Win32ProfileFiles, ANewFileKeepsTextOutsideTheAnsiCodePage) {
    TempDir dir;
    const std::string path = dir / L"new.ini";
    auto files = CreateSystemProfileFiles();
    files->WriteString(path, "setup", "title", "星澜录极速登录器");
    // Flushes the system's cache so the bytes on disk are what is checked.
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, Widen(path).c_str());
    const std::string bytes = ReadBytes(dir.Path() / L"new.ini");
    ASSERT_GE(bytes.size(), 2u);
    // FF FE marks the file as UTF-16 little-endian. The Windows profile functions keep text as
    // Unicode only in a file that already is Unicode; otherwise they convert it to the ANSI code
    // page, where these characters could be lost. The mark must therefore be there before the
    // first value is written.
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    // Skips the two bytes of the mark and halves the rest, since wchar_t is two bytes on Windows.
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + 2),
                            (bytes.size() - 2) / 2);
    EXPECT_NE(text.find(L"title=星澜录极速登录器"), std::wstring::npos);
    // The section and the key are asked for in a different case than they were written in, which
    // must not matter.
    EXPECT_EQ(files->ReadString(path, "SETUP", "Title", ""), "星澜录极速登录器");
}

TEST(Win32System, FoldersAndProcessFacts) {
    Win32System sys;
    const std::string temp = sys.TempFolder();
    ASSERT_FALSE(temp.empty());
    // The trailing backslash lets a caller append a file name directly.
    EXPECT_EQ(temp.back(), '\\');
    const std::string program = sys.ProgramPath();
    // Ties the test to the name of its own executable: renaming the build target breaks this
    // check.
    EXPECT_NE(program.find("hxz_win32_tests.exe"), std::string::npos) << program;
    EXPECT_EQ(sys.ProcessId(), GetCurrentProcessId());
    EXPECT_FALSE(sys.DesktopFolder().empty());
    // A variable that is not set stays in the text with its percent signs, rather than turning
    // into nothing.
    EXPECT_EQ(sys.ExpandEnvironment("%HXZ_UNSET_VARIABLE%\\x"), "%HXZ_UNSET_VARIABLE%\\x");
    SetEnvironmentVariableW(L"HXZ_TEST_VARIABLE", L"星");
    EXPECT_EQ(sys.ExpandEnvironment("a%HXZ_TEST_VARIABLE%b"), "a星b");
    EXPECT_EQ(sys.PathDelimiter(), '\\');
}

TEST(Win32Shell, StartProgramReportsAProgramThatDoesNotExist) {
    Win32System sys;
    Win32Registry registry;
    Win32Shell shell(sys, registry);
    // The failure has to come back as false; an exception here would fail the test.
    EXPECT_FALSE(shell.StartProgram("C:\\hxz\\no-such-program.exe", "", "", 0));
}

TEST(Win32Shell, TheHostsFileGoesToNotepadAndTheRunKeyValueQuotesThePath) {
    const HostsFileCommand hosts =
        HostsFileCommandFor("C:\\windows\\System32\\drivers\\etc\\hosts");
    EXPECT_EQ(hosts.program, "notepad");
    EXPECT_EQ(hosts.parameters, "C:\\windows\\System32\\drivers\\etc\\hosts");
    // A system root so long that the path passes 255 characters is cut there.
    EXPECT_EQ(HostsFileCommandFor(std::string(300, 'x')).parameters, std::string(255, 'x'));

    struct Case {
        const char* program;
        const char* parameters;
        const char* value;
    };
    // With parameters the path is put in quotes and one space is added before them, so text that
    // begins with a space ends up two spaces away. Without parameters the bare path is the value,
    // even when it contains a space.
    const Case cases[] = {
        {"C:\\Program Files\\hxz\\a.exe", " autorun=1&noupdate=1&startani=1",
         "\"C:\\Program Files\\hxz\\a.exe\"  autorun=1&noupdate=1&startani=1"},
        {"C:\\a b.exe", "", "C:\\a b.exe"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunKeyValue(c.program, c.parameters), c.value) << c.program;
    }
}

TEST(Win32Shell, BrowserEmulationNamesTheExecutableFileAndTheStandardsMode) {
    // A backslash, a forward slash and no folder at all must lead to the same value name, because
    // the browser control looks its setting up by the executable's file name alone.
    for (const char* path : {"C:\\游戏\\hxz login.exe", "C:/x/hxz login.exe", "hxz login.exe"}) {
        const BrowserEmulationSetting s = BrowserEmulationFor(path);
        EXPECT_EQ(s.valueName, "hxz login.exe") << path;
        EXPECT_EQ(s.value, 11001u);
        EXPECT_EQ(s.key,
                  "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\"
                  "FEATURE_BROWSER_EMULATION");
    }
    std::random_device random;
    // A random file name keeps the write to the user's real registry away from the setting of an
    // installed program.
    const std::string name = "hxz-test-" + std::to_string(random()) + ".exe";
    Win32Registry registry;
    ASSERT_TRUE(SetBrowserEmulation(registry, "C:\\games\\" + name));
    const BrowserEmulationSetting setting = BrowserEmulationFor(name);
    // The write was given a full path and the read uses the bare name, so this also shows that the
    // folder was cut off before the value was stored.
    EXPECT_EQ(registry.ReadNumber(RegistryRoot::CurrentUser, setting.key, name), 11001u);
    EXPECT_TRUE(registry.DeleteValue(RegistryRoot::CurrentUser, setting.key, name));
}

TEST(Win32System, RandomStaysInRange) {
    Win32System sys;
    sys.SeedRandom();
    // A range of zero must give zero; taking a remainder by it would be a division by zero.
    EXPECT_EQ(sys.Random(0), 0u);
    EXPECT_EQ(sys.Random(1), 0u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_LT(sys.Random(3), 3u);
    }
    // The largest range tried is 2^31 - 1, and since the upper bound is exclusive the result may
    // be at most one less.
    EXPECT_LE(sys.Random(2147483647u), 2147483646u);
}

TEST(Win32System, ShellLinkHoldsWhatWasAskedFor) {
    TempDir dir;
    Win32System sys;
    const std::string link = dir / L"星澜录.lnk";
    const std::string target = dir / L"game.exe";
    sys.WriteShellLink({link, target, "noupdate=1", dir / L"", "星澜录极速登录器"});

    // Locals are destroyed in reverse order, so with the scope declared first both interface
    // pointers are released before it ends. The link is read back through the shell's own object,
    // independently of the code that wrote it.
    OleScope ole;
    ComPtr<IShellLinkW> shellLink;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IShellLinkW, shellLink.PutVoid())));
    ComPtr<IPersistFile> file;
    ASSERT_TRUE(SUCCEEDED(shellLink.As(file)));
    ASSERT_TRUE(SUCCEEDED(file->Load(Widen(link).c_str(), STGM_READ)));
    wchar_t buffer[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(shellLink->GetArguments(buffer, MAX_PATH)));
    EXPECT_EQ(Narrow(buffer), "noupdate=1");
    ASSERT_TRUE(SUCCEEDED(shellLink->GetDescription(buffer, MAX_PATH)));
    EXPECT_EQ(Narrow(buffer), "星澜录极速登录器");
    ASSERT_TRUE(SUCCEEDED(shellLink->GetPath(buffer, MAX_PATH, nullptr, 0)));
    const std::string path = Narrow(buffer);
    // Only the end of the path is compared, so a different spelling of the temporary folder does
    // not fail the test.
    EXPECT_TRUE(path.ends_with("game.exe")) << path;
}

TEST(Win32System, AShellLinkThatCannotBeSavedRaisesAnError) {
    TempDir dir;
    Win32System sys;
    // The parent folders do not exist, which makes the save fail although every other part of the
    // link is acceptable.
    const std::string link = dir / L"missing\\folder\\x.lnk";
    try {
        sys.WriteShellLink({link, dir / L"game.exe", "", dir / L"", "x"});
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("HRESULT"), std::string::npos) << error.what();
    }
    // A failed save must leave no folder behind, so the backend may not create missing parents on
    // the way.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / L"missing"));
}

TEST(Win32Registry, StringsAndNumbersUnderTheCurrentUser) {
    std::random_device random;
    // Each run works under a key of its own in the real user hive, so values of an earlier run
    // cannot satisfy the first check, which expects nothing there.
    const std::string key = "Software\\hxz-test-" + std::to_string(random());
    const std::wstring wideKey = Widen(key);
    Win32Registry registry;
    const RegistryRoot user = RegistryRoot::CurrentUser;

    EXPECT_EQ(registry.ReadString(user, key, "Path"), std::nullopt);
    ASSERT_TRUE(registry.WriteString(user, key, "Path", "C:\\游戏\\hxz"));
    EXPECT_EQ(registry.ReadString(user, key, "Path"), "C:\\游戏\\hxz");
    // Five thousand characters do not fit a buffer of the usual path length, so the read has to
    // follow the stored size. The empty name used below is the key's default value.
    const std::string longText(5000, 'v');
    ASSERT_TRUE(registry.WriteString(user, key, "", longText));
    EXPECT_EQ(registry.ReadString(user, key, ""), longText);
    ASSERT_TRUE(registry.WriteString(user, key, "Empty", ""));
    // An empty string that is stored differs from a missing value: the first reads as "", the
    // second as nullopt.
    EXPECT_EQ(registry.ReadString(user, key, "Empty"), "");

    // The top bit is set, so a number that passed through a signed type on its way would show up
    // as a wrong value.
    const DWORD number = 0x80000001u;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, wideKey.c_str(), L"Count", REG_DWORD, &number,
                              sizeof number),
              ERROR_SUCCESS);
    EXPECT_EQ(registry.ReadNumber(user, key, "Count"), 0x80000001u);
    // A value of the other type, or none, reads as nothing.
    EXPECT_EQ(registry.ReadNumber(user, key, "Path"), std::nullopt);
    EXPECT_EQ(registry.ReadString(user, key, "Count"), std::nullopt);
    EXPECT_EQ(registry.ReadNumber(user, key, "Missing"), std::nullopt);
    ASSERT_TRUE(registry.WriteNumber(user, key, "Written", 0xFFFFFFFFu));
    EXPECT_EQ(registry.ReadNumber(user, key, "Written"), 0xFFFFFFFFu);
    ASSERT_TRUE(registry.WriteNumber(user, key, "Path", 7));
    // Writing the number replaced the string together with its type, so the name that held a path
    // no longer reads as a string.
    EXPECT_EQ(registry.ReadString(user, key, "Path"), std::nullopt);

    EXPECT_TRUE(registry.DeleteValue(user, key, "Path"));
    EXPECT_EQ(registry.ReadString(user, key, "Path"), std::nullopt);
    // Deleting a value that is already gone counts as success, so a caller need not look first.
    EXPECT_TRUE(registry.DeleteValue(user, key, "Path"));
    RegDeleteTreeW(HKEY_CURRENT_USER, wideKey.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, wideKey.c_str());
}

TEST(Win32Registry, TheFigureRegistersItselfUnderTheMachinesRunKey) {
    // The services are all declared ahead of the Platform that bundles them, and that ahead of the
    // launcher, so destruction runs from the launcher back to the services.
    Win32Application app;
    Win32System sys;
    const auto profiles = CreateSystemProfileFiles();
    Win32Resources resources;
    Win32Machine machine;
    const auto crypto = CreateSystemCrypto();
    const auto xml = CreateSystemXmlParser();
    Win32Registry registry;
    WinInetHttpClient http;
    WinInetBrowserData browserData;
    Win32Shell shell(sys, registry);
    Platform platform{app,  sys,      *profiles, resources,   machine, *crypto,
                      *xml, registry, http,      browserData, shell};
    const hxz::app::BuildProfile profile = hxz::app::FinishBuildProfile(hxz::app::BuiltInProfile());
    hxz::app::Launcher launcher(platform, profile);
    const RegistryRoot machineRoot = RegistryRoot::LocalMachine;
    const std::string key = kRunKey;
    const std::string tag = profile.InstanceTag;
    const std::string own = sys.ProgramPath();
    // Clears what an earlier run may have left, since a value already there can change what the
    // registration does. The result is ignored because a missing value is the normal case.
    registry.DeleteValue(machineRoot, key, tag);

    hxz::desktop::RegisterAutostart(launcher);
    EXPECT_EQ(registry.ReadString(machineRoot, key, tag),
              "\"" + own + "\"  autorun=1&noupdate=1&startani=1");
    // A value that is the bare own path stays as it is.
    ASSERT_TRUE(registry.WriteString(machineRoot, key, tag, own));
    hxz::desktop::RegisterAutostart(launcher);
    EXPECT_EQ(registry.ReadString(machineRoot, key, tag), own);
    // The Run key applies to the whole machine, so the entry must not stay behind. The test also
    // needs an account that may write under the local machine root.
    EXPECT_TRUE(registry.DeleteValue(machineRoot, key, tag));
}

TEST(Win32Registry, SubKeyNamesAreTheDirectChildrenOfAKey) {
    std::random_device random;
    const std::string root = "Software\\hxz-test-" + std::to_string(random());
    const std::string key = root + "\\NDP";
    Win32Registry registry;
    const RegistryRoot user = RegistryRoot::CurrentUser;

    // A missing key lists nothing and is not made by asking.
    EXPECT_TRUE(registry.SubKeyNames(user, key).empty());
    HKEY probe = nullptr;
    // RegOpenKeyExW opens but does not create, so its failure shows that the listing above left
    // the registry as it was.
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, Widen(key).c_str(), 0, KEY_READ, &probe),
              ERROR_SUCCESS);

    // Creating v4\Full makes v4 on the way, so the key gets four direct children and one
    // grandchild, which must not be listed.
    for (const wchar_t* sub : {L"v2.0.50727", L"v4\\Full", L"CDF", L"v3.5"}) {
        HKEY made = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (Widen(key) + L"\\" + sub).c_str(), 0, nullptr,
                                  0, KEY_WRITE, nullptr, &made, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(made);
    }
    // The name looks like a version, so a listing that mixed values with subkeys would be caught
    // here.
    ASSERT_TRUE(registry.WriteString(user, key, "v9.9", "a value, not a key"));
    std::vector<std::string> names = registry.SubKeyNames(user, key);
    // Sorting makes the comparison independent of the order in which the registry enumerates.
    // Capitals sort before small letters, so CDF comes first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CDF", "v2.0.50727", "v3.5", "v4"}));
    EXPECT_TRUE(registry.SubKeyNames(user, key + "\\CDF").empty());

    // The machine's own .NET setup key, whatever this system has of it.
    const hxz::companions::NetFramework net = hxz::companions::FindNetFramework(registry);
    EXPECT_GE(net.version, 0.0);
    // Holds on any machine: no framework at all gives version 0 and absent, and a version below
    // 2.0 also counts as absent.
    EXPECT_EQ(net.present, net.version >= 2.0);

    RegDeleteTreeW(HKEY_CURRENT_USER, Widen(root).c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, Widen(root).c_str());
}

TEST(Win32Companions, AResourceReplacesTheFileByteForByteUnlessTheFileIsHeld) {
    Win32System sys;
    Win32Resources resources;
    TempDir dir;
    const std::string server = dir / L"hxzhelper.exe";
    // The length is given because the zero bytes would otherwise end the string after three bytes.
    // These eight bytes must match the resource built into the test program.
    const std::string expected("\x4D\x5A\x90\x00\x00\x00\x00\xFF", 8);
    const auto read = [](const std::string& path) {
        std::ifstream in(std::filesystem::path(Widen(path)), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // The stream is a temporary that closes at the end of this statement, so the file is no longer
    // held when the replacement tries to delete it.
    std::ofstream(std::filesystem::path(Widen(server)), std::ios::binary) << "older build";
    EXPECT_TRUE(hxz::companions::ReplaceWithResource(sys, resources, "reshelper", server));
    EXPECT_EQ(read(server), expected);

    // Held open by a running program: it cannot be deleted, so it is not written.
    HANDLE held = CreateFileW(Widen(server).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The handle shares reading but not deletion, so while it is open the file can still be read
    // but not removed. Were the open to fail, the refusal expected next would prove nothing.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(hxz::companions::ReplaceWithResource(sys, resources, "reshelper", server));
    CloseHandle(held);
    EXPECT_EQ(read(server), expected);

    // No such resource: the old file goes and nothing takes its place.
    const std::string server4 = dir / L"hxzhelper4.exe";
    std::ofstream(std::filesystem::path(Widen(server4)), std::ios::binary) << "older build";
    // False here means that the resource is not in place, not that the file was left alone: unlike
    // in the held case, the old file is gone afterwards.
    EXPECT_FALSE(hxz::companions::ReplaceWithResource(sys, resources, "reshelper4", server4));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Widen(server4))));
}

TEST(Win32Machine, FixedDrivesAreLettersInOrderWithTheirRoots) {
    Win32Machine machine;
    const auto drives = machine.FixedDrives();
    ASSERT_FALSE(drives.empty());
    // '@' is the character just before 'A', so the first drive passes the same strict comparison
    // as the later ones. Being strict, it rejects a repeated letter as well as a wrong order.
    char previous = '@';
    bool sawC = false;
    for (const DriveFacts& drive : drives) {
        // Stops the test at a name of another length, because the next lines index its two
        // characters.
        ASSERT_EQ(drive.name.size(), 2u);
        EXPECT_GT(drive.name[0], previous);
        EXPECT_EQ(drive.name[1], ':');
        EXPECT_EQ(drive.root, drive.name + "\\");
        previous = drive.name[0];
        if (drive.name == "C:") {
            sawC = true;
            EXPECT_GT(drive.freeBytes, 0u);
        }
    }
    EXPECT_TRUE(sawC);
}

TEST(Win32Machine, AdapterListIsMappedOrFailsWithTheSystemCode) {
    Win32Machine machine;
    // Which adapters exist depends on the machine, so the test accepts either a list of the right
    // shape or the one error code checked below.
    try {
        for (const AdapterRecord& adapter : machine.Adapters()) {
            // Eight bytes is the most that the Windows adapter record holds for a hardware
            // address.
            EXPECT_LE(adapter.address.size(), 8u) << adapter.adapterName;
            EXPECT_FALSE(adapter.ipAddresses.empty()) << adapter.adapterName;
            for (const IpEntry& entry : adapter.ipAddresses) {
                EXPECT_LE(entry.address.size(), 15u);
            }
        }
    } catch (const std::system_error& error) {
        // A machine without a listed adapter gets the system's own answer.
        EXPECT_EQ(error.code().value(), ERROR_NO_DATA) << error.what();
    }
}

TEST(Win32Machine, TimeZoneAndTheUserFormats) {
    Win32Machine machine;
    TIME_ZONE_INFORMATION info{};
    const DWORD kind = GetTimeZoneInformation(&info);
    const TimeZoneFacts zone = machine.TimeZone();
    EXPECT_EQ(zone.bias, info.Bias);
    // Only the standard answer counts. A zone without daylight saving is reported as unknown by
    // Windows, and must then read as false here too.
    EXPECT_EQ(zone.standardInForce, kind == TIME_ZONE_ID_STANDARD);

    const std::string date = machine.FormatShortDate(2024, 3, 9);
    // The order, the separators and the padding follow the user's settings, so only a digit that 9
    // and 09 share is looked for.
    EXPECT_NE(date.find('9'), std::string::npos) << date;
    const std::string time = machine.FormatLongTime(17, 45, 30);
    // The hour is left out because it may be shown as 17 or as 5; the minutes and seconds are the
    // same in both.
    EXPECT_NE(time.find("45"), std::string::npos) << time;
    EXPECT_NE(time.find("30"), std::string::npos) << time;
    // Month 13 is refused by the system, and that must come out as an exception rather than as
    // empty text.
    EXPECT_THROW(machine.FormatShortDate(2024, 13, 1), std::system_error);
}

TEST(Win32Resources, FindsRawDataIgnoringTheCaseOfTheName) {
    Win32Resources resources;
    // Comparing the whole text also checks the length: a terminating zero taken in by mistake
    // would make the strings differ.
    EXPECT_EQ(resources.Find("hxztestdata"), "hxz test data");
    EXPECT_EQ(resources.Find("HxzTestData"), "hxz test data");
    EXPECT_EQ(resources.Find("missing"), std::nullopt);
    EXPECT_EQ(resources.Find(""), std::nullopt);
}

// ----------------------------------------------------------------------------------------
// Application: the message loop driven for real.

namespace {

// Lies in the range Windows leaves to applications, and above WM_APP + 2, which the tray window
// uses. The tests also use the two numbers after it.
constexpr UINT kProbe = WM_APP + 40;

// Gives each test a fresh application object. Forms are locals of the test body and so are
// destroyed before the fixture, while the member order below destroys the guard's timer before the
// application that made it.
class Win32ApplicationTest : public ::testing::Test {
protected:
    // Ends a loop that a broken test would leave running forever.
    void ArmHangGuard() {
        // After ten seconds the timer ends the loop instead of aborting, so that Run returns and
        // the test finishes with its own checks. The flag lets TearDown report the hang even if
        // those checks happen to pass.
        guard_ = app.CreateTimer([this] {
            hung_ = true;
            app.Terminate();
        });
        guard_->SetInterval(10000);
        guard_->SetEnabled(true);
    }
    void TearDown() override { EXPECT_FALSE(hung_) << "the loop had to be stopped"; }

    std::unique_ptr<Form> MakeForm(const std::string& className, bool borderless = true) {
        return app.CreateForm({className, "caption", {40, 30, 200, 100}, borderless});
    }

    Win32Application app;
    std::unique_ptr<Timer> guard_;
    bool hung_ = false;
};

}  // namespace

TEST_F(Win32ApplicationTest, TerminateBeforeRunReturnsAtOnce) {
    auto form = MakeForm("THxzTestEarly");
    app.Terminate();
    app.Run();
    // Run does not reset an earlier request to end, and in that case it leaves the main form
    // hidden.
    EXPECT_TRUE(app.Terminated());
    EXPECT_FALSE(form->Visible());
}

TEST_F(Win32ApplicationTest, RunShowsTheMainFormAndClosingItEndsTheLoop) {
    ArmHangGuard();
    auto main = MakeForm("THxzTestMain");
    auto other = MakeForm("THxzTestOther");
    // The first form created becomes the main form, so the order of these two calls matters.
    EXPECT_EQ(app.MainForm(), main.get());
    std::vector<std::string> events;
    int queries = 0;
    main->events.onShow = [&] { events.push_back(main->Visible() ? "show" : "show-hidden"); };
    main->events.onCloseQuery = [&](bool& allow) {
        events.push_back("query");
        // The count is raised before it is compared: the first query gives 1 > 1 and is refused,
        // the second gives 2 > 1 and is allowed.
        allow = ++queries > 1;
    };
    main->events.onClose = [&] { events.push_back("close"); };
    main->events.onHide = [&] { events.push_back("hide"); };
    // The first close is refused, the second goes through.
    PostMessageW(reinterpret_cast<HWND>(main->Handle()), WM_CLOSE, 0, 0);
    // Both messages wait in the thread's queue until the loop starts, which is why the show event
    // still comes first.
    PostMessageW(reinterpret_cast<HWND>(main->Handle()), WM_CLOSE, 0, 0);
    app.Run();
    // The refused close leaves a query and nothing more. On the accepted one the form is hidden
    // before its close handler runs, so that handler must not count on a visible window.
    EXPECT_EQ(events, (std::vector<std::string>{"show", "query", "query", "hide", "close"}));
    EXPECT_FALSE(main->Visible());
    EXPECT_FALSE(other->Visible());
    EXPECT_TRUE(app.Terminated());
}

TEST_F(Win32ApplicationTest, ClosingAnotherFormOnlyHidesIt) {
    ArmHangGuard();
    auto main = MakeForm("THxzTestMain");
    auto dialog = MakeForm("THxzTestDialog", false);
    int closes = 0;
    dialog->events.onClose = [&] { ++closes; };
    app.Post([&] {
        dialog->Show();
        PostMessageW(reinterpret_cast<HWND>(dialog->Handle()), WM_CLOSE, 0, 0);
        // Queued from inside the running loop, after the WM_CLOSE, so the dialog has already
        // handled its close when this block runs. It has to end the loop itself, because closing a
        // form other than the main one does not.
        app.Post([&] {
            EXPECT_FALSE(dialog->Visible());
            EXPECT_FALSE(app.Terminated());
            app.Terminate();
        });
    });
    app.Run();
    EXPECT_EQ(closes, 1);
}

TEST_F(Win32ApplicationTest, FormsCarryTheirClassAndKeepTheirClientBounds) {
    auto borderless = MakeForm("THxzTestBorderless");
    auto framed = MakeForm("THxzTestFramed", false);
    // Asks the system by class name, which shows that the name was registered as a real window
    // class and not merely remembered by the form.
    EXPECT_EQ(FindWindowW(L"THxzTestBorderless", nullptr),
              reinterpret_cast<HWND>(borderless->Handle()));
    EXPECT_EQ(framed->ClassName(), "THxzTestFramed");

    for (Form* form : {borderless.get(), framed.get()}) {
        EXPECT_EQ(form->Bounds(), (Rect{40, 30, 200, 100}));
        form->SetBounds({5, 6, 320, 240});
        EXPECT_EQ(form->Bounds(), (Rect{5, 6, 320, 240}));
        form->SetCaption("星澜录 - 1区");
        EXPECT_EQ(form->Caption(), "星澜录 - 1区");
    }
    RECT outer{};
    GetWindowRect(reinterpret_cast<HWND>(framed->Handle()), &outer);
    // The bounds were last set to a height of 240 and describe the client area, so the caption and
    // borders must make the outer window taller.
    EXPECT_GT(outer.bottom - outer.top, 240)
        << "a framed form's frame lies outside its client area";
}

TEST_F(Win32ApplicationTest, DescendantsFollowTheParentChainOnly) {
    auto main = MakeForm("THxzTestMain");
    auto other = MakeForm("THxzTestOther");
    HWND parent = reinterpret_cast<HWND>(main->Handle());
    // Declared after the main form, so the grandchild, the child and the form are destroyed in
    // that order, each before its parent.
    UniqueWindow child(CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, parent, nullptr,
                                       nullptr, nullptr));
    UniqueWindow grandChild(CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 5, 5, child.Get(),
                                            nullptr, nullptr, nullptr));
    ASSERT_TRUE(child && grandChild);
    auto native = [](HWND h) { return reinterpret_cast<NativeWindow>(h); };
    EXPECT_TRUE(app.IsSelfOrDescendant(native(grandChild.Get()), main->Handle()));
    // The relation runs one way: the first window must lie inside the second, and a parent does
    // not lie inside its child.
    EXPECT_FALSE(app.IsSelfOrDescendant(main->Handle(), native(child.Get())));
    // The other form is owned by the application window, not its child.
    EXPECT_FALSE(app.IsSelfOrDescendant(other->Handle(), native(app.Window())));
}

TEST_F(Win32ApplicationTest, FilterSeesQueuedMessagesAndHookSwallowsBeforeIt) {
    ArmHangGuard();
    auto main = MakeForm("THxzTestMain");
    HWND hwnd = reinterpret_cast<HWND>(main->Handle());
    std::vector<std::pair<std::uint32_t, std::uintptr_t>> seen;
    bool queried = false;
    // Meant to stay unused: the flag is set only if the WM_CLOSE gets past the filter, and
    // refusing the close then keeps the form open.
    main->events.onCloseQuery = [&](bool& allow) {
        queried = true;
        allow = false;
    };
    // Messages of no kind of the launcher's carry the system's own message for the backend.
    const auto raw = [](const QueuedMessage& message) {
        // Copies the MSG behind the untyped pointer, so the callers work on their own copy of the
        // message.
        return *static_cast<const MSG*>(message.native);
    };
    app.SetMessageFilter([&](const QueuedMessage& message) {
        FilterDecision decision;
        const MSG msg = raw(message);
        if (message.target == main->Handle() && msg.message >= kProbe) {
            seen.emplace_back(msg.message, msg.wParam);
        }
        if (message.target == main->Handle() && msg.message == WM_CLOSE) {
            decision.handled = true;  // never reaches the form
        }
        // Checked without regard to the target, so that the last probe ends the loop.
        if (msg.message == kProbe + 2) {
            app.Terminate();
        }
        return decision;
    });
    std::vector<std::uint32_t> hooked;
    ASSERT_TRUE(app.InstallMessageHook([&](const QueuedMessage& message) {
        const MSG msg = raw(message);
        if (msg.message >= kProbe) {
            hooked.push_back(msg.message);
        }
        // Returning true swallows the message. Only the second probe is swallowed, while the one
        // after it shows that the hook goes on working.
        return msg.message == kProbe + 1;
    }));
    PostMessageW(hwnd, kProbe, 7, 0);
    PostMessageW(hwnd, kProbe + 1, 8, 0);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    // Has to be posted last because it ends the loop. Before it, the first probe reaches hook and
    // filter with 7, the second stops at the hook, and WM_CLOSE passes the hook but is handled by
    // the filter.
    PostMessageW(hwnd, kProbe + 2, 9, 0);
    app.Run();
    app.RemoveMessageHook();

    EXPECT_EQ(hooked, (std::vector<std::uint32_t>{kProbe, kProbe + 1, kProbe + 2}));
    // The swallowed message arrives as a null message and never as itself.
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, std::uintptr_t>>{{kProbe, 7},
                                                                           {kProbe + 2, 9}}));
    EXPECT_FALSE(queried);
}

TEST_F(Win32ApplicationTest, TheFilterRunsInsideAModalFormsLoop) {
    ArmHangGuard();
    auto main = MakeForm("THxzTestMain");
    // The last field names the main form, so the dialog is made with another form attached to it.
    // Run is not called in this test: ShowModal brings its own loop, and the filter has to be
    // consulted there as well.
    auto dialog = app.CreateForm(
        {"THxzTestDialog", "dialog", {60, 50, 200, 100}, false, nullptr, main.get()});
    HWND hwnd = reinterpret_cast<HWND>(dialog->Handle());
    std::vector<std::uintptr_t> seen;
    app.SetMessageFilter([&](const QueuedMessage& message) {
        FilterDecision decision;
        const MSG msg = *static_cast<const MSG*>(message.native);
        if (msg.message == kProbe) {
            seen.push_back(msg.wParam);
            decision.handled = true;
            // The number given here is what ShowModal returns below, so a result of 5 proves that
            // the filter, and not the fallback timer, ended the dialog.
            dialog->EndModal(5);
        }
        return decision;
    });
    // A loop the filter never sees ends after five seconds with Cancel.
    auto stop = app.CreateTimer([&] { dialog->Close(); });
    stop->SetInterval(5000);
    // The probe is posted and the fallback armed only once the dialog is being shown, so both fall
    // within its modal loop.
    dialog->events.onShow = [&] {
        stop->SetEnabled(true);
        PostMessageW(hwnd, kProbe, 3, 0);
    };
    EXPECT_EQ(dialog->ShowModal(), 5);
    EXPECT_EQ(seen, std::vector<std::uintptr_t>{3});
}

TEST_F(Win32ApplicationTest, HotKeyIdAndHotKeyOnTheApplicationWindow) {
    const int id = app.HotKeyId("HxzTestHotKey");
    // The identifier is the name's string atom, offset into the range below 0xC000.
    const ATOM atom = GlobalFindAtomW(L"HxzTestHotKey");
    ASSERT_NE(atom, 0);
    // String atoms run from 0xC000 to 0xFFFF, so the difference lies between 0 and 0x3FFF, inside
    // the range Windows allows an application's hot keys. An atom of 0xC123 would give 0x123.
    EXPECT_EQ(id, atom - 0xC000);
    // Fails when another program already holds Ctrl+Alt+F11, since a hot key has one owner in the
    // whole session.
    ASSERT_TRUE(app.RegisterHotKey(id, MOD_CONTROL | MOD_ALT, VK_F11));
    // Posted the way the system delivers it: the filter sees it on the application window.
    ArmHangGuard();
    std::vector<std::uint32_t> hotKeys;
    app.SetMessageFilter([&](const QueuedMessage& message) {
        FilterDecision decision;
        if (message.kind == QueuedMessage::Kind::HotKey &&
            message.target == reinterpret_cast<NativeWindow>(app.Window())) {
            hotKeys.push_back(message.key);
            decision.handled = true;
            app.Terminate();
        }
        return decision;
    });
    // WM_HOTKEY carries the identifier in wParam, and in lParam the modifiers in the low word and
    // the key in the high word. The filter must receive that key.
    PostMessageW(app.Window(), WM_HOTKEY, static_cast<WPARAM>(id),
                 MAKELPARAM(MOD_CONTROL | MOD_ALT, VK_F11));
    app.Run();
    app.UnregisterHotKey(id);
    EXPECT_EQ(hotKeys, std::vector<std::uint32_t>{VK_F11});
    // Global atoms outlive the process, so they are given back by hand. Each call drops one
    // reference.
    GlobalDeleteAtom(atom);
    GlobalDeleteAtom(atom);
}

TEST_F(Win32ApplicationTest, TheSessionsEndRunsTheHandlerOnTheApplicationWindow) {
    int ends = 0;
    app.SetSessionEndHandler([&] { ++ends; });
    // The system asks before the session ends, and tells when it does.
    EXPECT_EQ(SendMessageW(app.Window(), WM_QUERYENDSESSION, 0, 0), TRUE);
    // SendMessageW returns only after the window has handled the message, so the count can be read
    // at once without running the loop.
    EXPECT_EQ(ends, 1);
    SendMessageW(app.Window(), WM_ENDSESSION, FALSE, 0);
    // A zero wParam means that the session is not ending after all, so the handler stays quiet.
    EXPECT_EQ(ends, 1);
    SendMessageW(app.Window(), WM_ENDSESSION, TRUE, 0);
    // The question and the final notice each run the handler, so it can run twice in one shutdown
    // and has to bear that.
    EXPECT_EQ(ends, 2);
    // Without a handler the loop ends.
    app.SetSessionEndHandler(nullptr);
    SendMessageW(app.Window(), WM_QUERYENDSESSION, 0, 0);
    EXPECT_TRUE(app.Terminated());
}

TEST_F(Win32ApplicationTest, FormEventsReportMovesResizesAndMousePresses) {
    auto form = MakeForm("THxzTestEvents");
    std::vector<std::string> events;
    form->events.onMove = [&] { events.push_back("move"); };
    form->events.onResize = [&] { events.push_back("resize"); };
    form->events.onMouseDown = [&](int button, int x, int y) {
        events.push_back("down " + std::to_string(button) + " " + std::to_string(x) + "," +
                         std::to_string(y));
    };
    // Only the position differs from the bounds the form was made with, so no resize may be
    // reported. The next call changes only the width, from 200 to 210, and must report no move.
    form->SetBounds({50, 60, 200, 100});
    EXPECT_EQ(events, std::vector<std::string>{"move"});
    events.clear();
    form->SetBounds({50, 60, 210, 100});
    EXPECT_EQ(events, std::vector<std::string>{"resize"});
    events.clear();
    SendMessageW(Hwnd(*form), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 9));
    // Windows sends the double-click message in place of the second press. It has to be reported
    // as an ordinary press, or every quick second click would be lost.
    SendMessageW(Hwnd(*form), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(7, 9));
    SendMessageW(Hwnd(*form), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(3, 4));
    EXPECT_EQ(events, (std::vector<std::string>{"down 1 7,9", "down 1 7,9", "down 2 3,4"}));
}

TEST_F(Win32ApplicationTest, ALayeredPictureMakesTheWindowLayered) {
    auto form = MakeForm("THxzTestLayered");
    int width = 0;
    int height = 0;
    ASSERT_EQ(form->SetLayeredPicture(Bmp(64, 48, 0x80FF0000), 200, width, height),
              PictureResult::Ok);
    // Reads the style from the window itself, so the check does not rest on the result the form
    // returned.
    EXPECT_NE(GetWindowLongPtrW(Hwnd(*form), GWL_EXSTYLE) & WS_EX_LAYERED, 0);
}

TEST_F(Win32ApplicationTest, AFormMayRefuseTheSystemsMinimise) {
    auto form = MakeForm("THxzTestMinimise");
    form->Show();
    int queries = 0;
    form->events.onMinimizeQuery = [&](bool& allow) {
        ++queries;
        allow = false;
    };
    // SC_MINIMIZE is what the window's own minimise button and menu send, so the form is asked on
    // the same path as for a user's click.
    SendMessageW(Hwnd(*form), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_EQ(queries, 1);
    EXPECT_FALSE(IsIconic(Hwnd(*form)));
    EXPECT_EQ(form->State(), WindowState::Normal);
    // Without a handler nothing objects, and the same command then minimises the window.
    form->events.onMinimizeQuery = nullptr;
    SendMessageW(Hwnd(*form), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(Hwnd(*form)));
}

TEST_F(Win32ApplicationTest, MinimisingTheApplicationHidesItsFormsUntilRestored) {
    auto main = MakeForm("THxzTestMain");
    auto other = MakeForm("THxzTestOther");
    main->Show();
    other->Show();
    app.Minimize();
    EXPECT_TRUE(IsIconic(app.Window()));
    // The system window is hidden along with the application, while the form's own flag, checked
    // next, stays set. Code that needs to know what is on screen must not rely on that flag alone.
    EXPECT_FALSE(IsWindowVisible(Hwnd(*other)));
    EXPECT_TRUE(other->Visible()) << "still shown as far as the launcher is concerned";
    app.Restore();
    EXPECT_FALSE(IsIconic(app.Window()));
    EXPECT_TRUE(IsWindowVisible(Hwnd(*other)));
    EXPECT_TRUE(IsWindowVisible(Hwnd(*main)));
}

TEST_F(Win32ApplicationTest, TrayIconDoubleClickAndMenuGoThroughTheApplication) {
    auto tray = app.CreateTrayIcon();
    auto menu = app.CreatePopupMenu();
    menu->AddItem("刷新", "F5", [] {});
    tray->SetPopupMenu(menu.get());
    tray->SetHint("星澜录极速登录器");
    tray->SetVisible(true);
    EXPECT_TRUE(tray->Visible());
    int doubleClicks = 0;
    tray->onDoubleClick = [&] { ++doubleClicks; };
    HWND window = FindWindowW(L"HxzTrayWindow", nullptr);
    ASSERT_NE(window, nullptr);
    // Plays the shell's part: the message number, the icon's identifier 1 and the mouse message in
    // lParam must match what the tray icon registered with the shell. Changing them in the backend
    // means changing them here.
    SendMessageW(window, WM_APP + 2, 1, WM_LBUTTONDBLCLK);
    EXPECT_EQ(doubleClicks, 1);
    // The shell restarting must not lose the icon or the handler.
    SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    // A new taskbar starts without icons, and the shell announces it with this registered message
    // so that programs can add theirs again. The same callback must still reach the handler
    // afterwards.
    SendMessageW(window, WM_APP + 2, 1, WM_LBUTTONDBLCLK);
    EXPECT_EQ(doubleClicks, 2);
    tray->SetVisible(false);
}
