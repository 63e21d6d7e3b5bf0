// Defaults for seam calls a backend does not offer yet: they report that plainly instead of
// failing to build. Each backend overrides them as it gains the feature.
#include <stdexcept>

#include "platform/Controls.h"
#include "platform/System.h"
#include "platform/Ui.h"

namespace hxz::platform {
namespace {
[[noreturn]] void Unsupported(const char* what) {
    throw std::logic_error(std::string(what) + " is not supported by this backend");
}
}  // namespace

std::unique_ptr<Label> Form::CreateLabel(const Rect&, const FontSpec&) {
    Unsupported("CreateLabel");
}
std::unique_ptr<ImageButton> Form::CreateImageButton(const Rect&) {
    Unsupported("CreateImageButton");
}
std::unique_ptr<WebBrowser> Form::CreateWebBrowser(const Rect&) {
    Unsupported("CreateWebBrowser");
}
void Form::SetColor(std::uint32_t, bool) {}
PictureResult Form::SetLayeredPicture(const std::string&, std::uint8_t, int&, int&) {
    return PictureResult::ImageError;
}
void Form::BeginDragMove() {}
void Form::BringToTop() {}
void Form::SetTopMost(bool) {}
bool Form::IsForeground() const {
    return false;
}
bool Form::SetForeground() {
    return false;
}

Rect Application::Screen() const {
    return {0, 0, 1024, 768};
}
void Application::Minimize() {}
void Application::Restore() {}
std::unique_ptr<TrayIcon> Application::CreateTrayIcon() {
    Unsupported("CreateTrayIcon");
}
std::unique_ptr<PopupMenu> Application::CreatePopupMenu() {
    Unsupported("CreatePopupMenu");
}

bool System::ShellOpen(const std::string&, const std::string&, const std::string&,
                       const std::string&, NativeWindow) {
    return false;
}

}  // namespace hxz::platform
