#include "render/mesh_prepare.h"

#include <utility>

namespace vm::render {

namespace {

std::uint32_t exchange_r_b(std::uint32_t c) {
    return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
}

// NaN compares false, so a NaN coordinate leaves the bound unchanged.
void fold_min(float& bound, float value) {
    if (value < bound) {
        bound = value;
    }
}

void fold_max(float& bound, float value) {
    if (value > bound) {
        bound = value;
    }
}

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

}  // namespace

PreparedMesh prepare_mesh(bool swap_rb, const ToolkitMesh& mesh, float pixels_per_point,
                          FloatPair& min, FloatPair& max) {
    PreparedMesh out;
    out.texture = mesh.texture;
    out.vertices.reserve(mesh.vertices.size());
    for (const ToolkitVertex& in : mesh.vertices) {
        MeshVertex v;
        v.x = in.x * pixels_per_point;
        v.y = in.y * pixels_per_point;
        v.u = in.u;
        v.v = in.v;
        v.colour = std::uint32_t{in.r} | std::uint32_t{in.g} << 8 | std::uint32_t{in.b} << 16 |
                   std::uint32_t{in.a} << 24;
        if (swap_rb) {
            v.colour = exchange_r_b(v.colour);
        }
        fold_min(min.x, v.x);
        fold_min(min.y, v.y);
        fold_max(max.x, v.x);
        fold_max(max.y, v.y);
        out.vertices.push_back(v);
    }
    if (!indices_valid(mesh)) {
        return out;
    }
    out.indices = mesh.indices;
    for (std::size_t i = 0; i < out.indices.size(); i += 3) {
        const MeshVertex& a = out.vertices[out.indices[i]];
        const MeshVertex& b = out.vertices[out.indices[i + 1]];
        const MeshVertex& c = out.vertices[out.indices[i + 2]];
        if ((c.x - a.x) * (b.y - a.y) > (b.x - a.x) * (c.y - a.y)) {
            std::swap(out.indices[i + 1], out.indices[i + 2]);
        }
    }
    return out;
}

}  // namespace vm::render
