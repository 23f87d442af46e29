/*
 * Computes the icon's pixels from geometry instead of decoding an image. For each pixel the
 * distance to a rounded square gives the opacity, and the distance to the nearest stroke gives the
 * blend towards white. The result is drawn once into a static array, and the pixbufs handed out
 * point into that array.
 */
#include "src/window/window_icon.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>

namespace korvella {

namespace {

struct Segment {
  double x0, y0, x1, y1;
};

double distanceToSegment(double px, double py, const Segment& s) {
  double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  // The position along the segment is clamped to its ends, which makes them round. The ends must
  // differ, or this divides zero by zero.
  double t = std::clamp(((px - s.x0) * dx + (py - s.y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - (s.x0 + t * dx), py - (s.y0 + t * dy));
}

// Signed distance to a rounded square filling the icon with a 1-pixel margin.
double distanceToBadge(double px, double py) {
  constexpr double half = 15.0, radius = 7.0, centre = 16.0;
  // Measured from the inner square whose corners are the rounding's centres. At (31, 16) qx is 15
  // - 8 = 7 and qy is -8, so the result is 7 - 7 = 0, on the edge; the middle gives -15.
  double qx = std::fabs(px - centre) - (half - radius);
  double qy = std::fabs(py - centre) - (half - radius);
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
}

// A one-pixel ramp: 1 from half a pixel inside, 0.5 on the outline, 0 from half a pixel outside.
double coverage(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }

WindowIconPixels draw() {
  // The stem and the two arms of the "K".
  constexpr Segment strokes[] = {{11, 8, 11, 24}, {21, 8, 12.5, 16.5}, {14.5, 15, 21.5, 24}};
  constexpr double strokeHalfWidth = 1.9;
  WindowIconPixels pixels{};
  for (int y = 0; y < kWindowIconSize; ++y) {
    for (int x = 0; x < kWindowIconSize; ++x) {
      // Distances are taken from the pixel's centre.
      double px = x + 0.5, py = y + 0.5;
      double badge = coverage(distanceToBadge(px, py));
      double letter = 0;
      for (const auto& s : strokes)
        letter = std::max(letter, coverage(distanceToSegment(px, py, s) - strokeHalfWidth));
      // Indigo (#4f46e5) under white.
      auto mix = [&](double base) {
        // Half coverage takes 0x4f (79) to 79 + 88 = 167.
        return static_cast<std::uint8_t>(std::lround(base + (255 - base) * letter));
      };
      std::uint8_t* p = &pixels[static_cast<size_t>((y * kWindowIconSize + x) * 4)];
      p[0] = mix(0x4f), p[1] = mix(0x46), p[2] = mix(0xe5);
      // The colour is not multiplied by the alpha, as a GdkPixbuf expects.
      p[3] = static_cast<std::uint8_t>(std::lround(255 * badge));
    }
  }
  return pixels;
}

}  // namespace

const WindowIconPixels& windowIconPixels() {
  static const WindowIconPixels pixels = draw();
  return pixels;
}

GdkPixbuf* newWindowIcon() {
  const auto& pixels = windowIconPixels();
  // The null destroy function means the pixbuf only borrows the bytes, which is valid because the
  // array is static. A row is 32 * 4 = 128 bytes.
  return gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize,
                                  kWindowIconSize, kWindowIconSize * 4, nullptr, nullptr);
}

}  // namespace korvella
