// Small fixtures shared by the renderer tests: a zeroed canvas, textures built through the
// store's own upload path, and triangle records with the mesh rasteriser's defaults.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "render/pixel_target.h"
#include "render/simd_level.h"
#include "render/texture_store.h"
#include "render/triangle_input.h"

namespace vm::render::test {

struct Canvas {
    std::uint64_t width;
    std::uint64_t height;
    std::vector<std::uint32_t> words;

    Canvas(std::uint64_t w, std::uint64_t h, std::uint32_t fill = 0)
        : width(w), height(h), words(w * h, fill) {}

    PixelTarget target() { return {words.data(), words.size(), width, height}; }
    std::uint32_t at(std::uint64_t x, std::uint64_t y) const { return words[y * width + x]; }
};

// A texture stored under id 0 from words in the stored byte order (no exchange).
inline StoredTexture make_texture(std::uint64_t width, std::uint64_t height,
                                  std::vector<std::uint32_t> pixels, SamplingOptions options = {}) {
    TextureMap map;
    const TextureUpdate update{{}, std::nullopt, {width, height, std::move(pixels)}, options};
    apply_texture_updates(map, false, std::span(&update, 1));
    return map.at(TextureId{});
}

// The words a stored texture shows, whether it owns or borrows them.
inline std::vector<std::uint32_t> words(const StoredTexture& t) {
    return {t.pixels.begin(), t.pixels.end()};
}

inline StoredTexture white_texture() {
    return make_texture(1, 1, {0xFFFFFFFFu});
}

inline PixelBounds whole(const Canvas& c) {
    return {0, 0, c.width, c.height};
}

// An opaque white triangle over the given positions, uvs all 0.
inline TriangleInput triangle_at(const std::array<float, 6>& positions, PixelBounds bounds) {
    TriangleInput t;
    t.bounds = bounds;
    t.positions = positions;
    t.bbox = bounding_box(positions);
    t.colours.fill({1.0f, 1.0f, 1.0f, 1.0f});
    return t;
}

inline bool has_level(SimdLevel level) {
    return static_cast<int>(detect_simd_level()) >= static_cast<int>(level);
}

// A premultiplied pixel word: colour bytes never above alpha.
inline std::uint32_t random_premultiplied(std::mt19937& rng) {
    std::uint32_t alpha = rng() % 4 == 0 ? (rng() % 2 == 0 ? 0u : 255u) : rng() % 256;
    std::uint32_t word = alpha << 24;
    for (int k = 0; k < 3; ++k) {
        word |= (alpha == 0 ? 0u : rng() % (alpha + 1)) << (8 * k);
    }
    return word;
}

}  // namespace vm::render::test
