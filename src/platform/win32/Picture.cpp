/*
 * Decodes pictures from memory with GDI+ and puts them on screen in two ways. DecodedPicture keeps
 * its bitmap and stream, so it can be drawn repeatedly and switched between animation frames.
 * ShowLayeredPicture decodes for one call, copies the pixels into a GDI bitmap and hands that to a
 * layered window. Both start the shared GdiplusSession before decoding. The session must outlive
 * each DecodedPicture, whose destructor still calls into GDI+.
 */
#include "platform/win32/Picture.h"

// clang-format off
#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <gdiplus.h>
// clang-format on

#include <cstring>

#include "platform/Controls.h"
#include "platform/win32/WinHandles.h"

namespace hxz::platform::win32 {
namespace {

namespace gp = Gdiplus::DllExports;

// These traits give UniqueHandle the empty value and the release call of each handle kind. The
// kinds must not be mixed: a GDI+ bitmap, a GDI object and a memory DC each have their own release
// function.
struct BitmapTraits {
    static Gdiplus::GpBitmap* Invalid() { return nullptr; }
    static void Close(Gdiplus::GpBitmap* b) { gp::GdipDisposeImage(b); }
};
struct GdiObjectTraits {
    static HGDIOBJ Invalid() { return nullptr; }
    static void Close(HGDIOBJ o) { DeleteObject(o); }
};
struct MemoryDcTraits {
    static HDC Invalid() { return nullptr; }
    static void Close(HDC dc) { DeleteDC(dc); }
};

// Holds a bitmap selected into a device context and puts the old one back.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
    ~Selection() { SelectObject(dc_, old_); }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

// A DC obtained with GetDC has to go back through ReleaseDC, not DeleteDC, so MemoryDcTraits would
// not fit it.
class ScreenDc {
public:
    ScreenDc() : dc_(GetDC(nullptr)) {}
    ~ScreenDc() { ReleaseDC(nullptr, dc_); }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    HDC Get() const { return dc_; }

private:
    HDC dc_;
};

// SHCreateMemStream copies the bytes, so the string may go away while the stream lives on. On
// failure the result is empty, which the callers test.
ComPtr<IStream> StreamOver(const std::string& bytes) {
    ComPtr<IStream> stream;
    *stream.Put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                      static_cast<UINT>(bytes.size()));
    return stream;
}

}  // namespace

std::unique_ptr<DecodedPicture> DecodedPicture::Decode(GdiplusSession& gdiplus,
                                                       const std::string& bytes) {
    if (!gdiplus.Start()) {
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique. From here on, each early
    // return releases the stream and any bitmap through the destructor.
    std::unique_ptr<DecodedPicture> picture(new DecodedPicture());
    picture->stream_ = StreamOver(bytes);
    if (!picture->stream_ ||
        gp::GdipCreateBitmapFromStream(picture->stream_.Get(), &picture->bitmap_) != Gdiplus::Ok) {
        return nullptr;
    }
    UINT w = 0;
    UINT h = 0;
    gp::GdipGetImageWidth(picture->bitmap_, &w);
    gp::GdipGetImageHeight(picture->bitmap_, &h);
    // Both sizes start at 0, so a failed size query is caught here as well.
    if (w == 0 || h == 0) {
        return nullptr;
    }
    picture->width_ = static_cast<int>(w);
    picture->height_ = static_cast<int>(h);
    return picture;
}

// The body runs before the members are destroyed, so the bitmap goes first and the stream it reads
// from afterwards.
DecodedPicture::~DecodedPicture() {
    if (bitmap_ != nullptr) {
        gp::GdipDisposeImage(bitmap_);
    }
}

void DecodedPicture::Draw(HDC dc, int x, int y) const {
    Gdiplus::GpGraphics* graphics = nullptr;
    if (gp::GdipCreateFromHDC(dc, &graphics) != Gdiplus::Ok) {
        return;
    }
    // Passing width and height keeps GDI+ from scaling by resolution: a 96 pixel picture marked
    // 192 dpi would otherwise be drawn 48 pixels wide on a 96 dpi device.
    gp::GdipDrawImageRectI(graphics, bitmap_, x, y, width_, height_);
    gp::GdipDeleteGraphics(graphics);
}

std::vector<int> DecodedPicture::FrameDelays() const {
    GUID dimension = Gdiplus::FrameDimensionTime;
    UINT count = 0;
    if (gp::GdipImageGetFrameCount(bitmap_, &dimension, &count) != Gdiplus::Ok || count <= 1) {
        return {0};
    }
    // Frames start at 0 and stay there if the delay property is missing, unreadable or shorter
    // than the frame count.
    std::vector<int> delays(count, 0);
    UINT size = 0;
    if (gp::GdipGetPropertyItemSize(bitmap_, PropertyTagFrameDelay, &size) == Gdiplus::Ok &&
        size >= sizeof(Gdiplus::PropertyItem)) {
        // The reported size covers the PropertyItem header and the data its value pointer refers
        // to, so one buffer holds both.
        std::vector<unsigned char> buffer(size);
        auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buffer.data());
        if (gp::GdipGetPropertyItem(bitmap_, PropertyTagFrameDelay, size, item) == Gdiplus::Ok) {
            // Hundredths of a second, one 32-bit value per frame.
            const UINT values = item->length / 4;
            // Bounded by both counts: with 3 frames and a length of 8 bytes there are 2 values,
            // and the third delay remains 0. A stored 10 becomes 100 ms.
            for (UINT i = 0; i < count && i < values; ++i) {
                std::uint32_t hundredths = 0;
                std::memcpy(&hundredths, static_cast<const unsigned char*>(item->value) + 4 * i, 4);
                delays[i] = static_cast<int>(hundredths * 10);
            }
        }
    }
    return delays;
}

// The selection is kept in the bitmap itself, so it lasts across Draw calls until the next
// SelectFrame.
void DecodedPicture::SelectFrame(int index) {
    GUID dimension = Gdiplus::FrameDimensionTime;
    gp::GdipImageSelectActiveFrame(bitmap_, &dimension, static_cast<UINT>(index));
}

GdiplusSession::~GdiplusSession() {
    if (started_) {
        Gdiplus::GdiplusShutdown(token_);
    }
}

// Later calls return at once after a success. After a failure started_ stays false, so the next
// call tries again.
bool GdiplusSession::Start() {
    if (!started_) {
        Gdiplus::GdiplusStartupInput input;
        started_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
    }
    return started_;
}

// StreamError means the memory stream could not be made; later failures give ImageError. Width and
// height are written only on Ok.
PictureResult ShowLayeredPicture(GdiplusSession& gdiplus, HWND window, const std::string& bytes,
                                 std::uint8_t constantAlpha, int& width, int& height) {
    ComPtr<IStream> stream = StreamOver(bytes);
    if (!stream) {
        return PictureResult::StreamError;
    }
    if (!gdiplus.Start()) {
        return PictureResult::ImageError;
    }
    UniqueHandle<Gdiplus::GpBitmap*, BitmapTraits> image;
    {
        Gdiplus::GpBitmap* decoded = nullptr;
        if (gp::GdipCreateBitmapFromStream(stream.Get(), &decoded) != Gdiplus::Ok) {
            return PictureResult::ImageError;
        }
        image.Reset(decoded);
    }
    UINT w = 0;
    UINT h = 0;
    gp::GdipGetImageWidth(image.Get(), &w);
    gp::GdipGetImageHeight(image.Get(), &h);
    if (w == 0 || h == 0) {
        return PictureResult::ImageError;
    }

    // The layered update wants premultiplied colour with the picture's alpha: GDI+ hands the
    // pixels out in exactly that form.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(w);
    info.bmiHeader.biHeight = -static_cast<LONG>(h);  // rows top-down, as GDI+ gives them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    ScreenDc screen;
    UniqueHandle<HDC, MemoryDcTraits> memory(CreateCompatibleDC(screen.Get()));
    void* bits = nullptr;
    UniqueHandle<HGDIOBJ, GdiObjectTraits> dib(
        CreateDIBSection(screen.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!memory || !dib || bits == nullptr) {
        return PictureResult::ImageError;
    }
    Gdiplus::GpRect all(0, 0, static_cast<INT>(w), static_cast<INT>(h));
    Gdiplus::BitmapData locked{};
    // Locking converts the pixels as well: red 255 at alpha 128 comes out as red 128.
    if (gp::GdipBitmapLockBits(image.Get(), &all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB,
                               &locked) != Gdiplus::Ok) {
        return PictureResult::ImageError;
    }
    // Rows of 32-bit pixels need no padding in the DIB: 100 pixels take 400 bytes. The GDI+ stride
    // may differ from that and may be negative, hence the row-by-row copy with a signed offset.
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    for (UINT row = 0; row < h; ++row) {
        std::memcpy(static_cast<unsigned char*>(bits) + row * rowBytes,
                    static_cast<const unsigned char*>(locked.Scan0) +
                        static_cast<std::ptrdiff_t>(row) * locked.Stride,
                    rowBytes);
    }
    gp::GdipBitmapUnlockBits(image.Get(), &locked);

    // Declared after the DC and the bitmap so that it is destroyed before them: GDI does not
    // delete a bitmap that is still selected into a DC.
    Selection selected(memory.Get(), dib.Get());
    // UpdateLayeredWindow fails on a window without this style. The other extended styles are kept
    // by the OR.
    SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_LAYERED);
    SIZE size{static_cast<LONG>(w), static_cast<LONG>(h)};
    POINT origin{0, 0};
    // Both alphas multiply: a pixel alpha of 200 with constantAlpha 128 shows at about 100.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, constantAlpha, AC_SRC_ALPHA};
    if (!UpdateLayeredWindow(window, screen.Get(), nullptr, &size, memory.Get(), &origin, 0, &blend,
                             ULW_ALPHA)) {
        return PictureResult::ImageError;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return PictureResult::Ok;
}

}  // namespace hxz::platform::win32
