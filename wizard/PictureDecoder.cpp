// The banner picture decoded by wxWidgets' own image handlers (its JPEG handler over libjpeg).
#include "wizard/PictureDecoder.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

std::unique_ptr<wxBitmap> DecodePicture(const std::vector<char>& bytes)
{
    if (bytes.empty())
        return nullptr;
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage image;
    wxLogNull quiet; // an undecodable file simply means no picture
    if (!image.LoadFile(stream, wxBITMAP_TYPE_ANY) || !image.IsOk())
        return nullptr;
    return std::make_unique<wxBitmap>(image);
}
