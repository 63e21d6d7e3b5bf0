#!/usr/bin/env bash
# Formatting, and no toolkit or system UI header outside the two backends.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files -co --exclude-standard -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
    'bench/*.cpp' 'bench/*.h' 'demo/*.cpp' 'demo/*.h' 'fuzz/*.cpp' 'fuzz/*.h' 'release/*.cpp' 'release/*.h' | sort -u)
if ((${#sources[@]})); then
    clang-format --dry-run --Werror "${sources[@]}"
fi

pattern='^\s*#\s*include\s*[<"](gtk/|gdk/|gdkx|webkit|webkit2/|jsc/|X11/|glib|gio/|windows\.h|winuser\.h|wingdi\.h|ole2\.h|oleauto\.h|shlobj|shellapi|commctrl|exdisp|mshtml|iphlpapi|wininet|gdiplus|objbase|winsock)'
bad=$(grep -rnE "$pattern" src --include='*.cpp' --include='*.h' \
    | grep -vE '^src/platform/(gtk|win32)/' || true)
if [[ -n "$bad" ]]; then
    echo "Toolkit or system UI headers outside the backends:"
    echo "$bad"
    exit 1
fi
echo "Sources ok"
