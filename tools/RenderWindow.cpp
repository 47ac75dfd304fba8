// A window drawn into a picture by GTK.
#include "tools/RenderWindow.h"

#include <cstdint>

#include <gtk/gtk.h>

// Draws the GTK widget behind w into an off-screen cairo image the size of its current allocation,
// then copies that image pixel by pixel into a wxImage, so the picture never depends on what the
// screen shows.
wxImage RenderWindow(wxWindow* w)
{
    GtkWidget* widget = static_cast<GtkWidget*>(w->GetHandle());
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(widget, cr);
    cairo_destroy(cr);
    // Flushing finishes any drawing still pending on the surface before its raw bytes are read
    // below.
    cairo_surface_flush(surface);
    wxImage image(width, height);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // In CAIRO_FORMAT_RGB24 each pixel is one native-endian 32-bit word with red in bits
            // 16-23, green in 8-15 and blue in 0-7; rows begin stride bytes apart, which may be
            // more than width * 4.
            const std::uint32_t px = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
            image.SetRGB(x, y, (px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
        }
    cairo_surface_destroy(surface);
    return image;
}
