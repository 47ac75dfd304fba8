// The banner picture decoded by Windows itself: OLE picture loading (OleLoadPicture, IPicture) from a
// stream over the bytes, rendered into a bitmap at its natural size in the screen's pixels.
#include "wizard/PictureDecoder.h"

#include <cstring>

#include <wx/dcmemory.h>

#include <windows.h>
#include <ole2.h>
#include <olectl.h>

namespace {

// Releases a COM object when it goes.
template <typename T>
struct Released {
    T* p = nullptr;
    ~Released()
    {
        if (p)
            p->Release();
    }
};

} // namespace

std::unique_ptr<wxBitmap> DecodePicture(const std::vector<char>& bytes)
{
    if (bytes.empty())
        return nullptr;
    // A movable memory block that the stream frees when it is released.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!memory)
        return nullptr;
    if (void* p = GlobalLock(memory)) {
        std::memcpy(p, bytes.data(), bytes.size());
        GlobalUnlock(memory);
    } else {
        GlobalFree(memory);
        return nullptr;
    }
    Released<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream.p))) {
        GlobalFree(memory);
        return nullptr;
    }
    Released<IPicture> picture;
    if (FAILED(OleLoadPicture(stream.p, static_cast<LONG>(bytes.size()), FALSE, IID_IPicture,
                              reinterpret_cast<void**>(&picture.p))) ||
        !picture.p)
        return nullptr;

    // The picture's size is in HIMETRIC units (hundredths of a millimetre): in pixels of the screen.
    OLE_XSIZE_HIMETRIC hmWidth = 0;
    OLE_YSIZE_HIMETRIC hmHeight = 0;
    if (FAILED(picture.p->get_Width(&hmWidth)) || FAILED(picture.p->get_Height(&hmHeight)))
        return nullptr;
    const HDC screen = GetDC(nullptr);
    const int width = MulDiv(hmWidth, GetDeviceCaps(screen, LOGPIXELSX), 2540);
    const int height = MulDiv(hmHeight, GetDeviceCaps(screen, LOGPIXELSY), 2540);
    ReleaseDC(nullptr, screen);
    if (width <= 0 || height <= 0)
        return nullptr;

    auto bitmap = std::make_unique<wxBitmap>(width, height, 24);
    HRESULT rendered = E_FAIL;
    {
        wxMemoryDC dc(*bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        const RECT bounds{0, 0, width, height};
        // The whole picture right side up: the source rectangle starts at the bottom, height negative.
        rendered = picture.p->Render(static_cast<HDC>(dc.GetHDC()), 0, 0, width, height, 0, hmHeight, hmWidth,
                                     -hmHeight, &bounds);
        dc.SelectObject(wxNullBitmap);
    }
    if (FAILED(rendered))
        return nullptr;
    return bitmap;
}
