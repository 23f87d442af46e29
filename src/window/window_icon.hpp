#pragma once
// The default window icon, compiled in: 32 x 32 pixels, RGBA with 8 bits a channel.

#include <array>
#include <cstdint>

typedef struct _GdkPixbuf GdkPixbuf;

namespace korvella {

inline constexpr int kWindowIconSize = 32;
using WindowIconPixels = std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4>;  // 4,096 bytes

// An indigo rounded square with a white "K", drawn with anti-aliased edges.
const WindowIconPixels& windowIconPixels();
// A new pixbuf over the pixels (the caller owns the reference).
GdkPixbuf* newWindowIcon();

}  // namespace korvella
