#include "platform/win32/Resources.h"

#include <windows.h>

#include "platform/win32/WinText.h"

namespace hxz::platform::win32 {

std::optional<std::string> Win32Resources::Find(const std::string& name) const {
    if (name.empty()) {
        return std::nullopt;
    }
    // Resource compilers store names upper-cased; asking in upper case makes the lookup
    // independent of how the caller spells the name.
    std::wstring upper = Widen(name);
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    HRSRC info = FindResourceW(nullptr, upper.c_str(), RT_RCDATA);
    if (info == nullptr) {
        return std::nullopt;
    }
    // Module resources need no freeing: they live as long as the executable is mapped.
    HGLOBAL loaded = LoadResource(nullptr, info);
    const DWORD size = SizeofResource(nullptr, info);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) {
        return size == 0 ? std::optional<std::string>(std::string()) : std::nullopt;
    }
    return std::string(static_cast<const char*>(data), size);
}

}  // namespace hxz::platform::win32
