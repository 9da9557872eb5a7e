/*
 * Queues texture uploads and frees under one mutex until a pass collects them. Loading an image
 * assigns a number, queues the pixels and returns a handle; copies of the handle share one record,
 * whose destructor queues the free. Each record also holds the manager by shared pointer, so the
 * queue still exists when the last handle goes.
 */
#include "app/toolkit/texture_manager.h"

#include <utility>

#include "app/toolkit/draw_conversion.h"

namespace vm::toolkit {

ManagedTexture::ManagedTexture(std::shared_ptr<TextureManager> manager, std::uint64_t number,
                               ImVec2 size, std::string name)
    : manager(std::move(manager)), number(number), size(size), name(std::move(name)) {}

ManagedTexture::~ManagedTexture() {
    manager->free(number);
}

TextureHandle::TextureHandle(std::shared_ptr<ManagedTexture> texture)
    : texture_(std::move(texture)) {}

ImTextureID TextureHandle::id() const {
    return imgui_texture_id({render::TextureKind::User, texture_->number});
}

ImVec2 TextureHandle::size() const {
    return texture_->size;
}

TextureHandle TextureManager::load(std::string name, render::TextureImage image,
                                   render::SamplingOptions options) {
    const ImVec2 size{static_cast<float>(image.width), static_cast<float>(image.height)};
    std::uint64_t number = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        number = next_number_++;
        render::TextureUpdate update;
        update.id = {render::TextureKind::User, number};
        update.image = std::move(image);
        update.options = options;
        pending_.uploads.push_back(std::move(update));
    }
    // Needs the manager itself to be owned by a shared_ptr, or shared_from_this throws.
    return TextureHandle(
        std::make_shared<ManagedTexture>(shared_from_this(), number, size, std::move(name)));
}

void TextureManager::queue_upload(render::TextureUpdate update) {
    std::lock_guard<std::mutex> guard(mutex_);
    pending_.uploads.push_back(std::move(update));
}

TextureChanges TextureManager::take_changes() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Swapping in an empty batch hands out each change once. A texture loaded and dropped between
    // two calls has its upload and its free in the same batch.
    return std::exchange(pending_, {});
}

void TextureManager::free(std::uint64_t number) {
    std::lock_guard<std::mutex> guard(mutex_);
    pending_.frees.push_back({render::TextureKind::User, number});
}

}  // namespace vm::toolkit
