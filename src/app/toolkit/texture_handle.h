// A shared handle of a texture registered with the toolkit layer's texture manager. Dropping the
// last copy frees the texture: its id is handed to the renderer among the next pass's frees.
#pragma once

#include <imgui.h>

#include <memory>

namespace vm::toolkit {

struct ManagedTexture;

class TextureHandle {
  public:
    explicit TextureHandle(std::shared_ptr<ManagedTexture> texture);

    // What ImDrawList::AddImage and ImGui::Image take.
    ImTextureID id() const;
    // The image's size in pixels.
    ImVec2 size() const;

  private:
    std::shared_ptr<ManagedTexture> texture_;
};

}  // namespace vm::toolkit
