// Per-pixel-alpha pictures for layered windows, decoded by GDI+.
#pragma once

#include <windows.h>

#include <objidl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/WinHandles.h"

namespace Gdiplus {
class GpBitmap;
}

namespace hxz::platform {
enum class PictureResult;
}

namespace hxz::platform::win32 {

// GDI+ for the life of the application; started on first use.
class GdiplusSession {
public:
    GdiplusSession() = default;
    ~GdiplusSession();
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;
    bool Start();

private:
    ULONG_PTR token_ = 0;
    bool started_ = false;
};

// A picture decoded once and drawn as often as needed, alpha blended over what is there.
class DecodedPicture {
public:
    // Null when the bytes are no picture GDI+ reads.
    static std::unique_ptr<DecodedPicture> Decode(GdiplusSession& gdiplus,
                                                  const std::string& bytes);
    ~DecodedPicture();
    DecodedPicture(const DecodedPicture&) = delete;
    DecodedPicture& operator=(const DecodedPicture&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // At the picture's own pixel size, whatever resolution the file names.
    void Draw(HDC dc, int x, int y) const;
    // The delays of an animation's frames in milliseconds; one 0 for a still picture.
    std::vector<int> FrameDelays() const;
    // The frame Draw draws from now on.
    void SelectFrame(int index);

private:
    DecodedPicture() = default;

    // GDI+ reads from the stream for as long as the bitmap lives.
    ComPtr<IStream> stream_;
    Gdiplus::GpBitmap* bitmap_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// Makes the PNG (or any GDI+ format) the whole window with per-pixel alpha times
// constantAlpha / 255. The window keeps its position and takes the picture's size.
PictureResult ShowLayeredPicture(GdiplusSession& gdiplus, HWND window, const std::string& bytes,
                                 std::uint8_t constantAlpha, int& width, int& height);

}  // namespace hxz::platform::win32
