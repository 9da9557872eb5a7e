#include "render/texture_store.h"

#include <utility>

namespace vm::render {

std::size_t TextureIdHash::operator()(const TextureId& id) const noexcept {
    return std::hash<std::uint64_t>{}(id.number * 2 + static_cast<std::uint64_t>(id.kind));
}

namespace {

bool image_is_whole(const TextureImage& image) {
    if (image.height == 0) {
        return image.pixels.empty();
    }
    return image.width <= image.pixels.size() / image.height &&
           image.width * image.height == image.pixels.size();
}

std::uint32_t stored_word(std::uint32_t c, bool swap_rb) {
    return swap_rb ? swap_red_blue(c) : c;
}

// pixels: the update's image's pixels, copied or taken.
void store_whole(TextureMap& textures, bool swap_rb, const TextureUpdate& update,
                 std::vector<std::uint32_t> pixels) {
    const TextureImage& image = update.image;
    // Sampling keeps its texel indices in signed 32-bit range.
    if (pixels.empty() || image.width > INT32_MAX || image.height > INT32_MAX) {
        return;
    }
    StoredTexture texture;
    texture.pixels = std::move(pixels);
    if (swap_rb) {
        for (std::uint32_t& c : texture.pixels) {
            c = swap_red_blue(c);
        }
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
    if (at.x > texture.width || image.width > texture.width - at.x || at.y > texture.height ||
        image.height > texture.height - at.y) {
        return;
    }
    for (std::uint64_t j = 0; j < image.height; ++j) {
        for (std::uint64_t i = 0; i < image.width; ++i) {
            texture.pixels[(at.y + j) * texture.width + at.x + i] =
                stored_word(image.pixels[j * image.width + i], swap_rb);
        }
    }
    texture.first_texel = texture.pixels[0];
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

const StoredTexture* find_texture(const TextureMap& textures, const TextureId& id) {
    const auto found = textures.find(id);
    return found == textures.end() ? nullptr : &found->second;
}

}  // namespace vm::render
