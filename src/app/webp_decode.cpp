/*
 * Turns WebP bytes into RGBA pixels with premultiplied alpha. The header is read first and fixes
 * the buffer size; then a still image is decoded straight into a buffer, while an animation goes
 * through libwebp's animation decoder for its first frame. Opaque stills are decoded as RGB and
 * widened, and the other images pass through a lookup table that multiplies colour by alpha. Any
 * failure along the way gives an empty optional.
 */
#include "app/webp_decode.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace vm::app {

namespace {

// Indexed by alpha * 256 + channel. libwebp's own premultiplied modes round differently
// ((200, 200, 200, 200) gives 156, not 157), so the decoder hands out straight alpha and this
// table does the conversion the toolkit does for its own colours.
using PremultiplyTable = std::array<std::uint8_t, 256 * 256>;

PremultiplyTable make_premultiply_table() {
    PremultiplyTable table{};
    for (int a = 0; a < 256; ++a) {
        const float factor = static_cast<float>(a) / 255.0f;
        for (int c = 0; c < 256; ++c) {
            // Adding 0.5 before truncating rounds to nearest: channel 238 at alpha 45 gives 42.0 +
            // 0.5, stored as 42.
            const float value = std::trunc(static_cast<float>(c) * factor + 0.5f);
            table[a * 256 + c] = static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
        }
    }
    return table;
}

const PremultiplyTable& premultiply_table() {
    // Built on first use and then shared; C++ makes this initialisation safe when several threads
    // arrive at once.
    static const PremultiplyTable table = make_premultiply_table();
    return table;
}

// Premultiplies straight RGBA pixels in place.
void premultiply_pixels(std::vector<std::uint8_t>& rgba) {
    const PremultiplyTable& table = premultiply_table();
    for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
        const std::uint8_t a = rgba[i + 3];
        // At alpha 255 the table maps every channel to itself, so the pixel can stay as it is.
        if (a == 255) {
            continue;
        }
        // One alpha selects a run of 256 entries, which the three colour channels then index
        // directly. Alpha itself is left unchanged.
        const std::uint8_t* row = &table[a * 256];
        rgba[i] = row[rgba[i]];
        rgba[i + 1] = row[rgba[i + 1]];
        rgba[i + 2] = row[rgba[i + 2]];
    }
}

// Bytes for width × height × channels, or nothing when a dimension is not positive or a product
// overflows size_t. For example, 2 × 3 with 4 channels gives 24.
std::optional<std::size_t> buffer_size(int width, int height, int channels) {
    std::size_t size = 0;
    if (width <= 0 || height <= 0 ||
        __builtin_mul_overflow(static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                               &size) ||
        __builtin_mul_overflow(size, static_cast<std::size_t>(channels), &size)) {
        return std::nullopt;
    }
    return size;
}

struct AnimDecoderDelete {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The first frame composited on the whole canvas, straight RGBA.
std::optional<std::vector<std::uint8_t>> decode_first_frame(std::span<const std::uint8_t> bytes,
                                                            std::size_t size) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        return std::nullopt;
    }
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{bytes.data(), bytes.size()};
    // The decoder keeps reading from the caller's bytes, so they must stay alive until it is
    // destroyed at the end of this function.
    const std::unique_ptr<WebPAnimDecoder, AnimDecoderDelete> decoder(
        WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) {
        return std::nullopt;
    }
    const auto canvas_size =
        buffer_size(static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height), 4);
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    // The copy below takes size bytes from the decoder's canvas, so the canvas must match the size
    // computed from the header. An empty canvas_size also compares unequal and ends here.
    if (canvas_size != size || !WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp)) {
        return std::nullopt;
    }
    // The frame belongs to the decoder and is released with it, hence the copy.
    std::vector<std::uint8_t> rgba(size);
    std::memcpy(rgba.data(), frame, size);
    return rgba;
}

}  // namespace

// Converts a single colour through the same table as decoded images, so both round alike.
std::array<std::uint8_t, 4> premultiply(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                        std::uint8_t a) {
    const std::uint8_t* row = &premultiply_table()[a * 256];
    return {row[r], row[g], row[b], a};
}

std::optional<ColorImage> decode_webp(std::span<const std::uint8_t> bytes) {
    WebPBitstreamFeatures features;
    if (bytes.empty() || WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
        return std::nullopt;
    }
    // An animation's canvas outside its first frame is transparent, whatever the alpha flag says.
    const bool has_alpha = features.has_alpha || features.has_animation;
    const auto size = buffer_size(features.width, features.height, has_alpha ? 4 : 3);
    if (!size) {
        return std::nullopt;
    }

    ColorImage image;
    image.width = static_cast<std::uint32_t>(features.width);
    image.height = static_cast<std::uint32_t>(features.height);
    if (features.has_animation) {
        auto frame = decode_first_frame(bytes, *size);
        if (!frame) {
            return std::nullopt;
        }
        image.rgba = std::move(*frame);
    } else {
        std::vector<std::uint8_t> pixels(*size);
        const int channels = has_alpha ? 4 : 3;
        // Rows are packed without padding, so stride × height equals the buffer size passed to
        // libwebp.
        const int stride = features.width * channels;
        const std::uint8_t* decoded =
            has_alpha ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), pixels.data(), *size, stride)
                      : WebPDecodeRGBInto(bytes.data(), bytes.size(), pixels.data(), *size, stride);
        if (decoded == nullptr) {
            return std::nullopt;
        }
        if (has_alpha) {
            image.rgba = std::move(pixels);
        } else {
            // Three bytes become four per pixel: a 2 × 1 image grows from 6 bytes to 8, with alpha
            // set to 255.
            image.rgba.resize(*size / 3 * 4);
            for (std::size_t from = 0, to = 0; from < *size; from += 3, to += 4) {
                image.rgba[to] = pixels[from];
                image.rgba[to + 1] = pixels[from + 1];
                image.rgba[to + 2] = pixels[from + 2];
                image.rgba[to + 3] = 255;
            }
        }
    }
    // Both decoding paths deliver straight alpha, so this must run exactly once; a second run
    // would darken translucent pixels.
    if (has_alpha) {
        premultiply_pixels(image.rgba);
    }
    return image;
}

}  // namespace vm::app
