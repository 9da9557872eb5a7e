// The toolkit layer's texture manager: registered images get user texture ids and shared
// handles; each pass hands out the uploads and the frees queued since the last one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/toolkit/pass_io.h"
#include "app/toolkit/texture_handle.h"
#include "render/texture_store.h"

namespace vm::toolkit {

class TextureManager;

struct ManagedTexture {
    ManagedTexture(std::shared_ptr<TextureManager> manager, std::uint64_t number, ImVec2 size,
                   std::string name);
    ~ManagedTexture();
    ManagedTexture(const ManagedTexture&) = delete;
    ManagedTexture& operator=(const ManagedTexture&) = delete;

    std::shared_ptr<TextureManager> manager;
    std::uint64_t number;
    ImVec2 size;
    std::string name;
};

// Shared by the GUI context and every handle, so that a handle may outlive the context.
class TextureManager : public std::enable_shared_from_this<TextureManager> {
  public:
    // image: bytes r, g, b, a per word, alpha premultiplied. Ids are never reused.
    TextureHandle load(std::string name, render::TextureImage image,
                       render::SamplingOptions options);

    // Queues a whole upload of a texture the caller numbers itself (the font atlas).
    void queue_upload(render::TextureUpdate update);

    // Everything queued since the last call: uploads in registration order, then frees.
    TextureChanges take_changes();

    void free(std::uint64_t number);

  private:
    std::mutex mutex_;
    std::uint64_t next_number_ = 1;
    TextureChanges pending_;
};

}  // namespace vm::toolkit
