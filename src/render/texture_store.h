// The texture store that the toolkit's texture changes feed, and the texture sampler.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "render/pixel.h"
#include "render/saturating_cast.h"

namespace vm::render {

enum class TextureKind : std::uint8_t { Managed = 0, User = 1 };

// The toolkit's texture id.
struct TextureId {
    TextureKind kind = TextureKind::Managed;
    std::uint64_t number = 0;

    friend bool operator==(const TextureId&, const TextureId&) = default;
};

struct TextureIdHash {
    std::size_t operator()(const TextureId& id) const noexcept;
};

// The toolkit's four option bytes, stored as they come. Only the magnification filter and the
// wrap mode are read: there is no mipmapping or minification filtering.
struct SamplingOptions {
    std::uint8_t magnification = 0;
    std::uint8_t minification = 0;
    std::uint8_t wrap = 0;
    std::uint8_t mipmap = 0;
};

inline constexpr std::uint8_t FILTER_NEAREST = 0;
inline constexpr std::uint8_t FILTER_LINEAR = 1;
inline constexpr std::uint8_t WRAP_CLAMP = 0;
inline constexpr std::uint8_t WRAP_REPEAT = 1;
inline constexpr std::uint8_t WRAP_MIRRORED_REPEAT = 2;

// The byte order of a texture's words: r in byte 0 as the toolkit makes them, or b in byte 0
// as the frame buffer holds them.
enum class TexelOrder : std::uint8_t { RedFirst = 0, BlueFirst = 1 };

// The order the store keeps its words in.
inline constexpr TexelOrder stored_order(bool swap_rb) {
    return swap_rb ? TexelOrder::BlueFirst : TexelOrder::RedFirst;
}

// Words that outlive every store they are handed to (the program's embedded pictures): a store
// that keeps their order reads them where they are, which spares a copy of megabytes (a page
// fault per 4 KiB) at start.
struct BorrowedTexels {
    std::span<const std::uint32_t> words;
    TexelOrder order = TexelOrder::RedFirst;
};

struct StoredTexture {
    StoredTexture() = default;
    // A copy of a texture that owns its words owns a copy of them; borrowed words stay shared.
    StoredTexture(const StoredTexture& other);
    StoredTexture& operator=(const StoredTexture& other);
    // A vector's move keeps its buffer, so the view stays on the words.
    StoredTexture(StoredTexture&&) noexcept = default;
    StoredTexture& operator=(StoredTexture&&) noexcept = default;
    ~StoredTexture() = default;

    // width * height words, row-major, in stored_order(swap_rb): a view of owned, or, when
    // owned is empty, of borrowed words.
    std::span<const std::uint32_t> pixels;
    std::vector<std::uint32_t> owned;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    float width_f = 0.0f;
    float height_f = 0.0f;
    SamplingOptions options;
    std::uint32_t first_texel = 0;
    std::int32_t max_x = 0;
    std::int32_t max_y = 0;
};

// An image as the toolkit hands it over: owned words with bytes r, g, b, a (r in byte 0) unless
// `order` says otherwise, or borrowed words in the order they tell; alpha premultiplied either
// way. An image that has both is not valid.
struct TextureImage {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::vector<std::uint32_t> pixels;
    std::optional<BorrowedTexels> borrowed = std::nullopt;
    // The order of the owned words.
    TexelOrder order = TexelOrder::RedFirst;
};

// A whole upload, or with a position (x, y) in texels a partial one.
struct TexelPosition {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
};

struct TextureUpdate {
    TextureId id;
    std::optional<TexelPosition> position;
    TextureImage image;
    SamplingOptions options;
};

using TextureMap = std::unordered_map<TextureId, StoredTexture, TextureIdHash>;

// Applies the updates in list order. A whole image with borrowed words in the stored order is
// kept where it is; other words are copied and brought to the stored order. A partial update
// of a texture that borrows its words gives it a copy of its own first: borrowed words are
// never written. An update whose image is not valid or does not hold width * height words, a
// whole one without words, and a partial one for an unknown id or reaching outside the stored
// texture are skipped.
void apply_texture_updates(TextureMap& textures, bool swap_rb,
                           std::span<const TextureUpdate> updates);

// The same, taking the whole images' owned words into the store instead of copying them: a
// fresh copy of megabytes costs a page fault per 4 KiB. The list is left empty.
void take_texture_updates(TextureMap& textures, bool swap_rb, std::vector<TextureUpdate>&& updates);

// Removes each listed id; unknown ids are ignored.
void free_textures(TextureMap& textures, std::span<const TextureId> ids);

// The texture stored under the id, or null.
const StoredTexture* find_texture(const TextureMap& textures, const TextureId& id);

// Internal linkage for the same reason as pixel.h: the fills of every level inline the sampler.
namespace {

inline std::int32_t clamp_index(std::int64_t i, std::int32_t max) {
    return static_cast<std::int32_t>(i < 0 ? 0 : (i > max ? max : i));
}

inline float wrap_coordinate(float c, std::uint8_t wrap) {
    if (wrap == WRAP_REPEAT) {
        return c - std::trunc(c);
    }
    if (wrap == WRAP_MIRRORED_REPEAT) {
        const float f = c * 0.5f + 0.5f;
        return 2.0f * ((f - std::trunc(f)) - 0.5f);
    }
    return c;
}

// The word the texture shows at (u, v); 0 and 1 are its edges. Indices are clamped to the
// texture, so sampling never reads outside it.
inline std::uint32_t sample_texture(const StoredTexture& t, float u, float v) {
    if (u == 0.0f && v == 0.0f) {
        return t.first_texel;
    }
    u = wrap_coordinate(u, t.options.wrap);
    v = wrap_coordinate(v, t.options.wrap);
    const float x = t.width_f * u - 0.5f;
    const float y = t.height_f * v - 0.5f;
    const std::int32_t ix = saturating_i32(std::floor(x));
    const std::int32_t iy = saturating_i32(std::floor(y));
    const std::int32_t x0 = clamp_index(ix, t.max_x);
    const std::int32_t y0 = clamp_index(iy, t.max_y);
    const std::uint32_t t00 = t.pixels[static_cast<std::uint64_t>(y0) * t.width + x0];
    if (t.options.magnification == FILTER_NEAREST) {
        return t00;
    }
    const float fx = x - static_cast<float>(ix);
    const float fy = y - static_cast<float>(iy);
    if (fx == 0.0f && fy == 0.0f) {
        return t00;
    }
    const std::int32_t x1 = clamp_index(std::int64_t{ix} + 1, t.max_x);
    const std::int32_t y1 = clamp_index(std::int64_t{iy} + 1, t.max_y);
    const std::uint32_t t10 = t.pixels[static_cast<std::uint64_t>(y0) * t.width + x1];
    const std::uint32_t t01 = t.pixels[static_cast<std::uint64_t>(y1) * t.width + x0];
    const std::uint32_t t11 = t.pixels[static_cast<std::uint64_t>(y1) * t.width + x1];
    const float w00 = (1.0f - fx) * (1.0f - fy);
    const float w10 = fx * (1.0f - fy);
    const float w01 = (1.0f - fx) * fy;
    const float w11 = fx * fy;
    FloatColour s{};
    for (int k = 0; k < 4; ++k) {
        float sum = unit_of_byte(t00, k) * w00;
        sum = unit_of_byte(t01, k) * w01 + sum;
        sum = unit_of_byte(t10, k) * w10 + sum;
        sum = unit_of_byte(t11, k) * w11 + sum;
        s[k] = sum;
    }
    return pack_unit_colour(s);
}

}  // namespace

}  // namespace vm::render
