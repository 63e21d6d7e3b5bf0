// Under Wine without a window manager every hidden window waits two seconds for one to answer.
// A test program that adds this environment has its own windows (and only those) left unmanaged.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace hxz::fake {

class WineUnmanagedWindows : public ::testing::Environment {
public:
    void SetUp() override {
        if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr) {
            return;
        }
        wchar_t path[MAX_PATH] = {};
        const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring program(path, length);
        program = program.substr(program.find_last_of(L"\\/") + 1);
        const std::wstring subkey = L"Software\\Wine\\AppDefaults\\" + program + L"\\X11 Driver";
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &key, nullptr) == ERROR_SUCCESS) {
            static constexpr wchar_t kNo[] = L"N";
            RegSetValueExW(key, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(kNo),
                           sizeof kNo);
            RegCloseKey(key);
        }
    }
};

}  // namespace hxz::fake
