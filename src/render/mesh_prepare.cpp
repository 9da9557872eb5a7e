/*
 * Scales and recolours the vertices while folding their box into the caller's min and max, then
 * copies the indices and fixes the winding in place. The box is complete even when the indices are
 * refused.
 */
#include "render/mesh_prepare.h"

#include <utility>

namespace vm::render {

bool indices_valid(const ToolkitMesh& mesh) {
    if (mesh.indices.size() % 3 != 0) {
        return false;
    }
    for (std::uint32_t index : mesh.indices) {
        if (index >= mesh.vertices.size()) {
            return false;
        }
    }
    return true;
}

PreparedMesh prepare_mesh(bool swap_rb, const ToolkitMesh& mesh, float pixels_per_point,
                          FloatPair& min, FloatPair& max) {
    PreparedMesh out;
    out.texture = mesh.texture;
    out.vertices.reserve(mesh.vertices.size());
    for (const ToolkitVertex& in : mesh.vertices) {
        const MeshVertex v = prepared_vertex(swap_rb, in, pixels_per_point);
        fold_position(v, min, max);
        out.vertices.push_back(v);
    }
    // Must precede the winding loop, which reads i + 2 and looks up vertices unchecked.
    if (!indices_valid(mesh)) {
        return out;
    }
    out.indices = mesh.indices;
    for (std::size_t i = 0; i < out.indices.size(); i += 3) {
        const MeshVertex& a = out.vertices[out.indices[i]];
        const MeshVertex& b = out.vertices[out.indices[i + 1]];
        const MeshVertex& c = out.vertices[out.indices[i + 2]];
        // With a (0,0), b (0,1), c (1,0) this tests 1 > 0, so b and c trade places.
        if (wound_backwards(a, b, c)) {
            std::swap(out.indices[i + 1], out.indices[i + 2]);
        }
    }
    return out;
}

}  // namespace vm::render
