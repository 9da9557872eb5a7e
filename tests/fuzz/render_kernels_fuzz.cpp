// libFuzzer target: arbitrary bytes as a triangle, a rectangle, a texture and a clip for the
// triangle and rectangle fills. Every level must write the scalar form's words, and no fill may
// touch a word outside the canvas or the texture, whatever the coordinates (NaN, huge, reversed)
// and even with a clip that reaches past the canvas. The canvas and texture are allocated to
// their exact size, so that AddressSanitizer sees any stray access. Drawn in two bands of rows,
// one after the other, a fill must store the words of the whole draw. Built and run by
// tools/fuzz_render.sh.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/level_kernels.h"
#include "render/pixel.h"
#include "render/simd_level.h"
#include "render/texture_store.h"

namespace {

using namespace vm::render;

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    std::uint32_t word() {
        std::uint32_t w = 0;
        for (int k = 0; k < 4; ++k) {
            w |= std::uint32_t{byte()} << (8 * k);
        }
        return w;
    }

    // Mostly coordinates near the canvas in 1/1024 steps; sometimes any bit pattern.
    float coordinate() {
        const std::uint8_t mode = byte();
        if (mode < 224) {
            return (static_cast<float>(mode) - 48.0f) / 4.0f + static_cast<float>(byte()) / 1024.0f;
        }
        const std::uint32_t bits = word();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

    // Mostly small bounds, some past the canvas, some at the top of the range.
    std::uint64_t bound() {
        const std::uint8_t b = byte();
        return b == 255 ? UINT64_MAX : b % 64;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

struct Forms {
    SimdLevel level;
    const LevelKernels& kernels;
};

const Forms FORMS[] = {
    {SimdLevel::Scalar, level_kernels(SimdLevel::Scalar)},
    {SimdLevel::Sse41, level_kernels(SimdLevel::Sse41)},
    {SimdLevel::Avx2, level_kernels(SimdLevel::Avx2)},
};

void draw(const Forms& forms, int operation, const PixelTarget& target,
          const StoredTexture& texture, const TriangleInput& t) {
    switch (operation) {
        case 0:
            forms.kernels.fill_triangle(target, texture, t);
            break;
        case 1:
            forms.kernels.fill_triangle_large(target, texture, t);
            break;
        case 2:
            forms.kernels.fill_rect_opaque(target, t);
            break;
        case 3:
            forms.kernels.fill_rect_blend(target, t);
            break;
        default:
            forms.kernels.fill_rect_textured(target, texture, t);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const int operation = in.byte() % 5;
    const std::uint64_t width = 1 + in.byte() % 40;
    const std::uint64_t height = 1 + in.byte() % 40;
    const std::uint32_t background = in.word();

    const std::uint64_t tw = 1 + in.byte() % 16;
    const std::uint64_t th = 1 + in.byte() % 16;
    const SamplingOptions options{in.byte(), 0, in.byte(), 0};
    const std::uint32_t texel_seed = in.word();
    std::vector<std::uint32_t> texels(tw * th);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        texels[i] = texel_seed * static_cast<std::uint32_t>(2 * i + 1) + (texel_seed >> 13);
    }
    TextureMap textures;
    const TextureUpdate upload{{}, std::nullopt, {tw, th, std::move(texels)}, options};
    apply_texture_updates(textures, true, std::span(&upload, 1));
    const StoredTexture& texture = *find_texture(textures, TextureId{});

    TriangleInput t;
    t.bounds = {in.bound(), in.bound(), in.bound(), in.bound()};
    for (std::size_t k = 0; k < 3; ++k) {
        t.colours[k] = unit_colour_of(in.word());
        t.positions[2 * k] = in.coordinate();
        t.positions[2 * k + 1] = in.coordinate();
        t.uvs[2 * k] = in.coordinate() / 16.0f;
        t.uvs[2 * k + 1] = in.coordinate() / 16.0f;
    }
    t.bbox = bounding_box(t.positions);
    t.colour = in.word();
    t.combined = in.word();

    std::vector<std::uint32_t> expected(width * height, background);
    const PixelTarget scalar_target{expected.data(), expected.size(), width, height};
    draw(FORMS[0], operation, scalar_target, texture, t);
    for (const Forms& forms : FORMS) {
        if (static_cast<int>(forms.level) > static_cast<int>(detect_simd_level())) {
            continue;
        }
        std::vector<std::uint32_t> got(width * height, background);
        draw(forms, operation, {got.data(), got.size(), width, height}, texture, t);
        if (got != expected) {
            std::abort();
        }
    }
    const std::uint64_t cut = in.byte() % (height + 1);
    std::vector<std::uint32_t> banded(width * height, background);
    const PixelTarget banded_target{banded.data(), banded.size(), width, height};
    TriangleInput band = t;
    band.rows = {0, cut};
    draw(FORMS[0], operation, banded_target, texture, band);
    band.rows = {cut, UINT64_MAX};
    draw(FORMS[0], operation, banded_target, texture, band);
    if (banded != expected) {
        std::abort();
    }
    return 0;
}
