// Turns an embedded WebP file into the toolkit's colour image.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vm::app {

// R, G, B, A bytes per pixel, alpha premultiplied, rows top down.
struct ColorImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// The picture, or its first frame on the full canvas for an animation; nothing when the bytes
// are not a WebP file or cannot be decoded.
std::optional<ColorImage> decode_webp(std::span<const std::uint8_t> bytes);

// The toolkit's conversion of one unmultiplied colour: each channel becomes
// trunc(c * (a / 255) + 0.5) in 32-bit floats; alpha 0 gives four zeros, alpha 255 the colour.
std::array<std::uint8_t, 4> premultiply(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                        std::uint8_t a);

}  // namespace vm::app
