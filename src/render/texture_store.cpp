/*
 * Keeps textures by id and brings incoming images to the byte order the renderer samples. Each
 * update is first checked for a matching word count, then goes to store_part if it has a position
 * and to store_whole otherwise. The two public update functions differ only in whether a whole
 * image's owned words are copied or moved. Throughout, a texture's pixels view must point at its
 * own vector whenever that vector has words.
 */
#include "render/texture_store.h"

#include <utility>

namespace vm::render {

std::size_t TextureIdHash::operator()(const TextureId& id) const noexcept {
    // The kind takes the lowest bit, so equal numbers of different kinds hash apart: number 3
    // gives 6 as Managed and 7 as User.
    return std::hash<std::uint64_t>{}(id.number * 2 + static_cast<std::uint64_t>(id.kind));
}

StoredTexture::StoredTexture(const StoredTexture& other)
    : pixels(other.pixels),
      owned(other.owned),
      width(other.width),
      height(other.height),
      width_f(other.width_f),
      height_f(other.height_f),
      options(other.options),
      first_texel(other.first_texel),
      max_x(other.max_x),
      max_y(other.max_y) {
    // The copied view still points into the other texture's vector and would dangle once that one
    // is gone.
    if (!owned.empty()) {
        pixels = owned;
    }
}

StoredTexture& StoredTexture::operator=(const StoredTexture& other) {
    if (this != &other) {
        *this = StoredTexture(other);
    }
    return *this;
}

namespace {

std::span<const std::uint32_t> image_words(const TextureImage& image) {
    return image.borrowed ? image.borrowed->words : std::span<const std::uint32_t>(image.pixels);
}

TexelOrder image_order(const TextureImage& image) {
    return image.borrowed ? image.borrowed->order : image.order;
}

bool image_is_whole(const TextureImage& image) {
    if (image.borrowed && !image.pixels.empty()) {
        return false;
    }
    const std::size_t words = image_words(image).size();
    if (image.height == 0) {
        return words == 0;
    }
    // The division comes first so that the product cannot wrap: with 12 words and height 3, a
    // width above 4 is refused before multiplying.
    return image.width <= words / image.height && image.width * image.height == words;
}

// The two orders differ by the exchange of bytes 0 and 2, which is its own inverse.
std::uint32_t converted_word(std::uint32_t c, TexelOrder from, TexelOrder to) {
    return from == to ? c : swap_red_blue(c);
}

// owned: the update's image's owned words, copied or taken (empty when it borrows).
void store_whole(TextureMap& textures, bool swap_rb, const TextureUpdate& update,
                 std::vector<std::uint32_t> owned) {
    const TextureImage& image = update.image;
    // The image's own words may have been moved into owned already.
    const std::span<const std::uint32_t> words =
        image.borrowed ? image.borrowed->words : std::span<const std::uint32_t>(owned);
    // Sampling keeps its texel indices in signed 32-bit range.
    if (words.empty() || image.width > INT32_MAX || image.height > INT32_MAX) {
        return;
    }
    const TexelOrder order = stored_order(swap_rb);
    StoredTexture texture;
    if (image.borrowed && image.borrowed->order == order) {
        texture.pixels = words;
    } else {
        if (image.borrowed) {
            owned.assign(words.begin(), words.end());
        }
        if (image_order(image) != order) {
            for (std::uint32_t& c : owned) {
                c = swap_red_blue(c);
            }
        }
        texture.owned = std::move(owned);
        // Set after the move, so that the view refers to the vector the texture keeps.
        texture.pixels = texture.owned;
    }
    texture.width = image.width;
    texture.height = image.height;
    texture.width_f = static_cast<float>(image.width);
    texture.height_f = static_cast<float>(image.height);
    texture.options = update.options;
    texture.first_texel = texture.pixels[0];
    texture.max_x = static_cast<std::int32_t>(image.width - 1);
    texture.max_y = static_cast<std::int32_t>(image.height - 1);
    textures.insert_or_assign(update.id, std::move(texture));
}

void store_part(TextureMap& textures, bool swap_rb, const TextureUpdate& update) {
    const auto found = textures.find(update.id);
    if (found == textures.end()) {
        return;
    }
    StoredTexture& texture = found->second;
    const TextureImage& image = update.image;
    const TexelPosition& at = *update.position;
    // Each offset is checked before it is subtracted, as the unsigned difference would wrap. In a
    // texture 256 wide, an image 8 wide at x 250 is skipped, since only 6 columns remain.
    if (at.x > texture.width || image.width > texture.width - at.x || at.y > texture.height ||
        image.height > texture.height - at.y) {
        return;
    }
    // A stored texture is never empty: without owned words it borrows them.
    if (texture.owned.empty()) {
        texture.owned.assign(texture.pixels.begin(), texture.pixels.end());
        texture.pixels = texture.owned;
    }
    const std::span<const std::uint32_t> words = image_words(image);
    const TexelOrder from = image_order(image);
    const TexelOrder to = stored_order(swap_rb);
    for (std::uint64_t j = 0; j < image.height; ++j) {
        for (std::uint64_t i = 0; i < image.width; ++i) {
            // In a texture 16 wide, texel (1, 1) of an image placed at (2, 3) lands at (3 + 1) *
            // 16 + 2 + 1 = 67.
            texture.owned[(at.y + j) * texture.width + at.x + i] =
                converted_word(words[j * image.width + i], from, to);
        }
    }
    // The sampler returns this copy at (0, 0) without reading the pixels, so it must follow a
    // write to word 0.
    texture.first_texel = texture.owned[0];
}

}  // namespace

void apply_texture_updates(TextureMap& textures, bool swap_rb,
                           std::span<const TextureUpdate> updates) {
    for (const TextureUpdate& update : updates) {
        if (!image_is_whole(update.image)) {
            continue;
        }
        if (update.position) {
            store_part(textures, swap_rb, update);
        } else {
            store_whole(textures, swap_rb, update, update.image.pixels);
        }
    }
}

void take_texture_updates(TextureMap& textures, bool swap_rb,
                          std::vector<TextureUpdate>&& updates) {
    for (TextureUpdate& update : updates) {
        if (!image_is_whole(update.image)) {
            continue;
        }
        if (update.position) {
            store_part(textures, swap_rb, update);
        } else {
            store_whole(textures, swap_rb, update, std::move(update.image.pixels));
        }
    }
    updates.clear();
}

void free_textures(TextureMap& textures, std::span<const TextureId> ids) {
    for (const TextureId& id : ids) {
        textures.erase(id);
    }
}

// The pointer holds until that id is freed; adding other textures does not move a map's elements.
const StoredTexture* find_texture(const TextureMap& textures, const TextureId& id) {
    const auto found = textures.find(id);
    return found == textures.end() ? nullptr : &found->second;
}

}  // namespace vm::render
