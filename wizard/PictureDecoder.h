// The banner picture decoded by the platform: a bitmap at the picture's natural size.
#pragma once
#include <memory>
#include <vector>

#include <wx/bitmap.h>

// The picture held in bytes (a JPEG, or another kind the platform reads) as a bitmap; null when the
// bytes are no picture that can be read. Never shows or logs anything.
std::unique_ptr<wxBitmap> DecodePicture(const std::vector<char>& bytes);
