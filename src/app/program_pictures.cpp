/*
 * Joins two tables by slot, keys and filters from one, decoded texels from the other; their orders
 * must agree.
 */
#include "app/program_pictures.h"

#include "app/embedded_assets.h"
#include "app/prebaked_assets.h"

namespace vm::app {

UiPictures program_pictures() {
    UiPictures pictures;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        pictures[i] = {EMBEDDED_TEXTURES[i].key, PREBAKED_PICTURES[i],
                       EMBEDDED_TEXTURES[i].nearest};
    }
    return pictures;
}

}  // namespace vm::app
