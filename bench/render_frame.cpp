// The software renderer on frames of Dear ImGui at the window's size: the first frame of a new
// renderer, a fresh frame (every mesh changed, cold cache), an unchanged frame (warm cache) and
// the direct path on every processor level, against
// SDL2's software renderer drawing the same ImGui frames through ImGui's SDL renderer backend,
// and a plain copy of the frame as the bandwidth floor. The frames are ImGui's demo scenes and
// the wizard's five pages, drawn by the real root view with the program's fonts and pictures.
// Before the timings it prints, per frame, how far the cached path's pixels lie from the direct
// path's and whether the levels agree.

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/program_fonts.h"
#include "app/program_pictures.h"
#include "app/render_state.h"
#include "app/toolkit/draw_conversion.h"
#include "app/toolkit/headless.h"
#include "golden/imgui_scenes.h"
#include "imgui_impl_sdlrenderer.h"
#include "render/software_renderer.h"
#include "ui/root_view.h"

namespace {

using namespace vm::render;

constexpr int WIDTH = 1180;
constexpr int HEIGHT = 740;

struct CapturedFrame {
    std::string name;
    std::vector<ClippedPrimitive> primitives;
    // The same frame one pixel to the right: every mesh gets another key.
    std::vector<ClippedPrimitive> shifted;
    std::size_t vertices = 0;
    std::size_t indices = 0;
    // The textures the software renderer gets with its first frame.
    std::vector<TextureUpdate> uploads;
    // A copy of ImGui's output for the SDL backend, which draws from ImGui's own lists; their
    // texture ids are SDL textures.
    std::vector<ImDrawList*> lists;
    ImDrawData draw_data;
};

// The toolkit layer's conversion, plus the counts, the shifted copy and ImGui's own lists that
// the comparisons need.
void convert(const ImDrawData& data, CapturedFrame& out) {
    out.primitives = vm::toolkit::convert_draw_data(data);
    for (const ClippedPrimitive& p : out.primitives) {
        if (const auto* mesh = std::get_if<ToolkitMesh>(&p.content)) {
            out.vertices += mesh->vertices.size();
            out.indices += mesh->indices.size();
        }
    }
    for (int n = 0; n < data.CmdListsCount; ++n) {
        out.lists.push_back(data.CmdLists[n]->CloneOutput());
    }
    for (ClippedPrimitive p : out.primitives) {
        p.clip.min_x += 1.0f;
        p.clip.max_x += 1.0f;
        if (auto* mesh = std::get_if<ToolkitMesh>(&p.content)) {
            for (ToolkitVertex& v : mesh->vertices) {
                v.x += 1.0f;
            }
        }
        out.shifted.push_back(std::move(p));
    }
    out.draw_data = data;
    out.draw_data.CmdLists = out.lists.data();
}

// SDL's copy of the lists gets the SDL texture of each toolkit texture id.
void use_sdl_textures(CapturedFrame& f, const std::map<ImTextureID, SDL_Texture*>& textures) {
    for (ImDrawList* list : f.lists) {
        for (ImDrawCmd& cmd : list->CmdBuffer) {
            const auto found = textures.find(cmd.TextureId);
            cmd.TextureId = found != textures.end() ? found->second : nullptr;
        }
    }
}

CapturedFrame capture(const std::string& name, const std::function<void()>& scene) {
    CapturedFrame frame;
    frame.name = name;
    // A few passes first, so that window sizes, scroll bars and opened sections have settled.
    for (int pass = 0; pass < 4; ++pass) {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        scene();
        ImGui::Render();
    }
    convert(*ImGui::GetDrawData(), frame);
    return frame;
}

struct Bench {
    std::vector<CapturedFrame> frames;
    std::vector<TextureUpdate> atlas;
    SDL_Surface* surface = nullptr;
    SDL_Renderer* sdl = nullptr;
    SDL_Texture* font_texture = nullptr;
    std::vector<SDL_Texture*> page_textures;
};

Bench& bench() {
    static Bench b;
    return b;
}

// An upload as an SDL texture, or a partial one written into it. SDL blends straight alpha, as
// ImGui's backend expects: the premultiplied texels are divided back.
void upload_to_sdl(const TextureUpdate& u, std::map<ImTextureID, SDL_Texture*>& textures) {
    // The program's pictures are borrowed words in the frame buffer's order; SDL reads them
    // with r in byte 0.
    const std::optional<BorrowedTexels>& borrowed = u.image.borrowed;
    const std::span<const std::uint32_t> words =
        borrowed ? borrowed->words : std::span<const std::uint32_t>(u.image.pixels);
    const bool blue_first = borrowed && borrowed->order == TexelOrder::BlueFirst;
    std::vector<std::uint32_t> straight(words.size());
    for (std::size_t i = 0; i < straight.size(); ++i) {
        const std::uint32_t word = blue_first ? swap_red_blue(words[i]) : words[i];
        const std::uint32_t a = word >> 24;
        std::uint32_t out = a << 24;
        for (int shift = 0; a != 0 && shift < 24; shift += 8) {
            const std::uint32_t c = (word >> shift) & 0xFF;
            out |= std::min<std::uint32_t>((c * 255 + a / 2) / a, 255) << shift;
        }
        straight[i] = out;
    }
    const ImTextureID id = vm::toolkit::imgui_texture_id(u.id);
    const int w = static_cast<int>(u.image.width);
    const int h = static_cast<int>(u.image.height);
    if (u.position) {
        const SDL_Rect area{static_cast<int>(u.position->x), static_cast<int>(u.position->y), w, h};
        SDL_UpdateTexture(textures.at(id), &area, straight.data(), w * 4);
        return;
    }
    SDL_Texture* t =
        SDL_CreateTexture(bench().sdl, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h);
    SDL_UpdateTexture(t, nullptr, straight.data(), w * 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(
        t, u.options.magnification == FILTER_LINEAR ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    bench().page_textures.push_back(t);
    textures[id] = t;
}

// A wizard page: the root view over a fixed state, the pointer away, after a few passes that
// let the layout settle.
CapturedFrame capture_page(const std::string& name, const vm::engine::SharedState& state) {
    CapturedFrame frame;
    frame.name = name;
    vm::toolkit::HeadlessGui gui(vm::app::program_fonts(), ImVec2(WIDTH, HEIGHT));
    const vm::app::UiApp app = vm::app::load_ui_app(gui.context(), vm::app::program_pictures(),
                                                    vm::engine::make_shared_state(state));
    for (int pass = 0; pass < 4; ++pass) {
        vm::toolkit::PassOutput out = gui.pass([&app] { vm::ui::show_root_ui(app); });
        for (TextureUpdate& u : out.textures.uploads) {
            frame.uploads.push_back(std::move(u));
        }
    }
    ImGuiContext* own = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(gui.context().imgui());
    convert(*ImGui::GetDrawData(), frame);
    ImGui::SetCurrentContext(own);
    std::map<ImTextureID, SDL_Texture*> textures;
    for (const TextureUpdate& u : frame.uploads) {
        upload_to_sdl(u, textures);
    }
    use_sdl_textures(frame, textures);
    return frame;
}

// A game folder with a data file and its backup, for the Options page.
struct GameFolder {
    GameFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vm-bench-frame-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path = pattern;
        std::ofstream(path / "data.win") << "données du jeu";
        std::ofstream(path / "data.win.bak") << "données d'origine";
    }
    ~GameFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

std::vector<std::pair<std::string, vm::engine::SharedState>> wizard_pages(
    const GameFolder& folder) {
    const auto on = [](vm::engine::Screen screen) {
        vm::engine::SharedState s;
        s.screen = screen;
        s.selected_game = vm::engine::GameId::QuarnOstra;
        return s;
    };
    vm::engine::SharedState options = on(vm::engine::Screen::Options);
    options.install_method = vm::engine::InstallMethod::PatchExisting;
    options.game_folder = folder.path.string();
    vm::engine::SharedState installing = on(vm::engine::Screen::Installing);
    installing.busy = true;
    installing.progress = 0.42f;
    installing.status_text = "Application du patch xdelta3...";
    vm::engine::SharedState finished = on(vm::engine::Screen::Finished);
    finished.installed_version = "2.1.4";
    finished.result_folder = "/home/joueur/Jeux/Vellmoor Quarn & Ostra FR";
    finished.result_message = "Vellmoor Quarn & Ostra a été traduit en français avec succès !";
    vm::engine::SharedState error = on(vm::engine::Screen::Error);
    error.error_text = "Échec du téléchargement : Could not resolve host";
    return {{"library", on(vm::engine::Screen::Library)},
            {"options", options},
            {"installing", installing},
            {"finished", finished},
            {"error", error}};
}

std::vector<std::uint32_t> render_once(const CapturedFrame& f, SimdLevel level, bool cached) {
    RendererSettings settings;
    settings.use_mesh_cache = cached;
    SoftwareRenderer r(settings, level);
    std::vector<std::uint32_t> words(WIDTH * HEIGHT, 0);
    render_frame(r, {words.data(), words.size(), WIDTH, HEIGHT}, f.primitives, f.uploads, {}, 1.0f);
    return words;
}

void compare_paths(const CapturedFrame& f, SimdLevel best) {
    const std::vector<std::uint32_t> direct = render_once(f, best, false);
    const std::vector<std::uint32_t> cached = render_once(f, best, true);
    int largest = 0;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < direct.size(); ++i) {
        int pixel = 0;
        for (int k = 0; k < 4; ++k) {
            const int a = static_cast<int>((direct[i] >> (8 * k)) & 0xFF);
            const int b = static_cast<int>((cached[i] >> (8 * k)) & 0xFF);
            pixel = std::max(pixel, std::abs(a - b));
        }
        largest = std::max(largest, pixel);
        differing += pixel != 0;
    }
    bool levels_agree = true;
    for (int l = 0; l < static_cast<int>(best); ++l) {
        const auto level = static_cast<SimdLevel>(l);
        levels_agree = levels_agree && render_once(f, level, false) == direct &&
                       render_once(f, level, true) == cached;
    }
    std::printf(
        "%s: %zu primitives, %zu vertices, %zu indices; cached vs direct: %zu pixels differ, "
        "largest channel difference %d; levels %s\n",
        f.name.c_str(), f.primitives.size(), f.vertices, f.indices, differing, largest,
        levels_agree ? "identical" : "DIFFER");
}

void clear(std::vector<std::uint32_t>& words) {
    std::memset(words.data(), 0, words.size() * 4);
}

PixelTarget target_of(std::vector<std::uint32_t>& words) {
    return {words.data(), words.size(), WIDTH, HEIGHT};
}

// A renderer that has just been created: canvas and font atlas in place, cache empty.
void first_frame(benchmark::State& state, const CapturedFrame* f, SimdLevel level) {
    std::vector<std::uint32_t> words(WIDTH * HEIGHT, 0);
    std::optional<SoftwareRenderer> r;
    for (auto _ : state) {
        state.PauseTiming();
        r.reset();
        r.emplace(RendererSettings{}, level);
        render_frame(*r, target_of(words), {}, f->uploads, {}, 1.0f);
        state.ResumeTiming();
        clear(words);
        render_frame(*r, target_of(words), f->primitives, {}, {}, 1.0f);
        benchmark::DoNotOptimize(words.data());
    }
}

// A running renderer whose every mesh changed since the last frame: all are rasterised anew and
// the previous ones evicted.
void fresh_frame(benchmark::State& state, const CapturedFrame* f, SimdLevel level) {
    std::vector<std::uint32_t> words(WIDTH * HEIGHT, 0);
    SoftwareRenderer r(RendererSettings{}, level);
    render_frame(r, target_of(words), f->shifted, f->uploads, {}, 1.0f);
    bool shifted = false;
    for (auto _ : state) {
        clear(words);
        render_frame(r, target_of(words), shifted ? f->shifted : f->primitives, {}, {}, 1.0f);
        shifted = !shifted;
        benchmark::DoNotOptimize(words.data());
    }
}

void steady_frame(benchmark::State& state, const CapturedFrame* f, SimdLevel level, bool cached) {
    std::vector<std::uint32_t> words(WIDTH * HEIGHT, 0);
    RendererSettings settings;
    settings.use_mesh_cache = cached;
    SoftwareRenderer r(settings, level);
    render_frame(r, target_of(words), f->primitives, f->uploads, {}, 1.0f);
    for (auto _ : state) {
        clear(words);
        render_frame(r, target_of(words), f->primitives, {}, {}, 1.0f);
        benchmark::DoNotOptimize(words.data());
    }
}

void sdl_frame(benchmark::State& state, const CapturedFrame* f) {
    SDL_Renderer* sdl = bench().sdl;
    for (auto _ : state) {
        SDL_SetRenderDrawColor(sdl, 0, 0, 0, 0);
        SDL_RenderClear(sdl);
        ImGui_ImplSDLRenderer_RenderDrawData(const_cast<ImDrawData*>(&f->draw_data));
        SDL_RenderFlush(sdl);
        benchmark::DoNotOptimize(bench().surface->pixels);
    }
}

// The copy floor: both buffers are written once before timing, so the copy meets mapped, warm
// pages as the renderer's canvas and frame do, and no page fault is counted as copying.
void copy_frame(benchmark::State& state) {
    std::vector<std::uint32_t> from(WIDTH * HEIGHT, 0x12345678);
    std::vector<std::uint32_t> to(WIDTH * HEIGHT, 0);
    std::memcpy(to.data(), from.data(), from.size() * 4);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

// The console report, then each target as a ratio of real times: a fresh frame against SDL2's
// software renderer on the same scene (target 0.6 at most), an unchanged frame against the warm
// copy of the frame (target 3 at most). With repetitions, the medians are compared.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") {
                continue;
            }
            std::string name = run.benchmark_name();
            if (const auto cut = name.find("_median"); cut != std::string::npos) {
                name.erase(cut);
            }
            times_[name] = run.GetAdjustedRealTime();
        }
    }

    void print_ratios(const std::vector<CapturedFrame>& frames, int best) const {
        const char* level_names[] = {"scalar", "sse41", "avx2"};
        std::printf("\nratios (real time)\n");
        for (const CapturedFrame& f : frames) {
            for (int l = 0; l <= best; ++l) {
                const std::string suffix = f.name + "/" + level_names[l];
                print_ratio("fresh/" + suffix, "sdl2_software/" + f.name, 0.6);
                print_ratio("warm/" + suffix, "memcpy_frame", 3.0);
            }
        }
    }

  private:
    void print_ratio(const std::string& a, const std::string& b, double target) const {
        const auto x = times_.find(a);
        const auto y = times_.find(b);
        if (x == times_.end() || y == times_.end() || y->second <= 0) {
            return;
        }
        const double ratio = x->second / y->second;
        std::printf("%-32s / %-28s %6.2f  (target %.1f: %s)\n", a.c_str(), b.c_str(), ratio, target,
                    ratio <= target ? "met" : "MISSED");
    }

    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    Bench& b = bench();
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {static_cast<float>(WIDTH), static_cast<float>(HEIGHT)};
    io.IniFilename = nullptr;
    b.surface = SDL_CreateRGBSurfaceWithFormat(0, WIDTH, HEIGHT, 32, SDL_PIXELFORMAT_ARGB8888);
    b.sdl = b.surface != nullptr ? SDL_CreateSoftwareRenderer(b.surface) : nullptr;
    if (b.sdl == nullptr || !ImGui_ImplSDLRenderer_Init(b.sdl)) {
        std::fprintf(stderr, "SDL software renderer: %s\n", SDL_GetError());
        return 1;
    }
    ImGui_ImplSDLRenderer_NewFrame();
    b.atlas = {vm::toolkit::font_atlas_upload(*ImGui::GetIO().Fonts)};
    // The backend names its font texture as the atlas's id, which the toolkit's conversion would
    // read as a user texture the software renderer never got: the atlas keeps the null id, the
    // toolkit's name of managed texture 0, and only SDL's copy of the lists gets the backend's.
    b.font_texture = static_cast<SDL_Texture*>(io.Fonts->TexID);
    io.Fonts->SetTexID(nullptr);
    const std::map<ImTextureID, SDL_Texture*> font_only = {{nullptr, b.font_texture}};

    b.frames.push_back(capture("demo", vm::golden::demo_window));
    b.frames.push_back(capture("demo+filled", [] {
        vm::golden::demo_window();
        vm::golden::filled_windows();
    }));
    for (CapturedFrame& f : b.frames) {
        f.uploads = b.atlas;
        use_sdl_textures(f, font_only);
    }
    const GameFolder game_folder;
    for (const auto& [name, state] : wizard_pages(game_folder)) {
        b.frames.push_back(capture_page(name, state));
    }

    const SimdLevel best = detect_simd_level();
    for (const CapturedFrame& f : b.frames) {
        compare_paths(f, best);
    }

    const char* level_names[] = {"scalar", "sse41", "avx2"};
    for (const CapturedFrame& f : b.frames) {
        for (int l = 0; l <= static_cast<int>(best); ++l) {
            const auto level = static_cast<SimdLevel>(l);
            const std::string suffix = f.name + "/" + level_names[l];
            benchmark::RegisterBenchmark(("first/" + suffix).c_str(), first_frame, &f, level)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("fresh/" + suffix).c_str(), fresh_frame, &f, level)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("warm/" + suffix).c_str(), steady_frame, &f, level, true)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("direct/" + suffix).c_str(), steady_frame, &f, level,
                                         false)
                ->Unit(benchmark::kMicrosecond);
        }
        benchmark::RegisterBenchmark(("sdl2_software/" + f.name).c_str(), sdl_frame, &f)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("memcpy_frame", copy_frame)->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios(b.frames, static_cast<int>(best));
    benchmark::Shutdown();
    io.Fonts->SetTexID(b.font_texture);
    ImGui_ImplSDLRenderer_Shutdown();
    for (SDL_Texture* t : b.page_textures) {
        SDL_DestroyTexture(t);
    }
    ImGui::DestroyContext();
    SDL_DestroyRenderer(b.sdl);
    SDL_FreeSurface(b.surface);
    return 0;
}
