/*
 * Reads, writes and deletes registry values and lists subkeys, addressing each by root, key path
 * and name. Nothing stays open between calls: the value functions take the path directly, and
 * SubKeyNames closes the key it opens. Registry errors come back as an empty optional, false or a
 * list without the remaining names, so the caller does not learn the Windows error code.
 */
#include "platform/win32/Registry.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/WinText.h"

namespace hxz::platform::win32 {
namespace {

// Any root other than LocalMachine maps to the current user. Both are predefined handles and need
// no closing.
HKEY RootKey(RegistryRoot root) {
    return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

}  // namespace

std::optional<std::string> Win32Registry::ReadString(RegistryRoot root, const std::string& key,
                                                     const std::string& name) {
    const std::wstring wideKey = Widen(key);
    const std::wstring wideName = Widen(name);
    // The value may change between asking its size and reading it: ask again until it fits.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD bytes = 0;
        // The first call asks only for the size. A missing value, a missing key, a refused access
        // and a value of another type all end in nullopt.
        LSTATUS status = RegGetValueW(RootKey(root), wideKey.c_str(), wideName.c_str(),
                                      RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
        if (status != ERROR_SUCCESS) {
            return std::nullopt;
        }
        // One character more than reported: 8 bytes give 8 / 2 + 1 = 5 characters, so 10 bytes are
        // offered to the second call.
        std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        status = RegGetValueW(RootKey(root), wideKey.c_str(), wideName.c_str(), RRF_RT_REG_SZ,
                              nullptr, text.data(), &bytes);
        // The value grew after its size was taken. After four such rounds the function gives up
        // with nullopt.
        if (status == ERROR_MORE_DATA) {
            continue;
        }
        if (status != ERROR_SUCCESS) {
            return std::nullopt;
        }
        // The size counts the terminating NUL, which RegGetValueW guarantees.
        text.resize(bytes / sizeof(wchar_t));
        // Removes the terminator along with any extra NULs stored in the value: "abc" comes back
        // as 8 bytes, is resized to 4 characters and ends up as 3. An empty value gives an empty
        // string, not nullopt.
        while (!text.empty() && text.back() == L'\0') {
            text.pop_back();
        }
        return Narrow(text);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> Win32Registry::ReadNumber(RegistryRoot root, const std::string& key,
                                                       const std::string& name) {
    DWORD value = 0;
    DWORD bytes = sizeof value;
    // The type filter does no conversion, so a number stored as text also gives nullopt.
    if (RegGetValueW(RootKey(root), Widen(key).c_str(), Widen(name).c_str(), RRF_RT_REG_DWORD,
                     nullptr, &value, &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

bool Win32Registry::WriteString(RegistryRoot root, const std::string& key, const std::string& name,
                                const std::string& value) {
    const std::wstring text = Widen(value);
    // The registry expects the size in bytes with the terminating NUL: "abc" takes (3 + 1) * 2 =
    // 8.
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return RegSetKeyValueW(RootKey(root), Widen(key).c_str(), Widen(name).c_str(), REG_SZ,
                           text.c_str(), bytes) == ERROR_SUCCESS;
}

bool Win32Registry::WriteNumber(RegistryRoot root, const std::string& key, const std::string& name,
                                std::uint32_t value) {
    const DWORD number = value;
    return RegSetKeyValueW(RootKey(root), Widen(key).c_str(), Widen(name).c_str(), REG_DWORD,
                           &number, sizeof number) == ERROR_SUCCESS;
}

bool Win32Registry::DeleteValue(RegistryRoot root, const std::string& key,
                                const std::string& name) {
    const LSTATUS status =
        RegDeleteKeyValueW(RootKey(root), Widen(key).c_str(), Widen(name).c_str());
    // A value or key that was not there counts as deleted, so repeating the call still gives true.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

std::vector<std::string> Win32Registry::SubKeyNames(RegistryRoot root, const std::string& key) {
    HKEY opened = nullptr;
    // KEY_READ includes the rights to query the key and to enumerate its subkeys, both used below.
    // A key that cannot be opened looks to the caller like one without subkeys.
    if (RegOpenKeyExW(RootKey(root), Widen(key).c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return {};
    }
    std::vector<std::string> names;
    DWORD longest = 0;
    if (RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, nullptr, &longest, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        // Key names are at most 255 characters; the longest is asked only to size the buffer.
        std::wstring name(std::max<DWORD>(longest, 255) + 1, L'\0');
        for (DWORD index = 0;; ++index) {
            // Has to be set afresh for each name: it goes in as the buffer's capacity and comes
            // out as the name's length without the NUL. After "Run" it holds 3, too little for the
            // next call.
            DWORD length = static_cast<DWORD>(name.size());
            const LSTATUS status = RegEnumKeyExW(opened, index, name.data(), &length, nullptr,
                                                 nullptr, nullptr, nullptr);
            // Another error also ends the loop, and the names gathered so far are returned.
            if (status != ERROR_SUCCESS) {
                break;  // ERROR_NO_MORE_ITEMS at the end
            }
            names.push_back(Narrow(std::wstring(name.data(), length)));
        }
    }
    RegCloseKey(opened);
    return names;
}

}  // namespace hxz::platform::win32
