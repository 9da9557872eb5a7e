// The software renderer on frames of Dear ImGui at the window's size: the first frame of a new
// renderer, a fresh frame (every mesh changed, cold cache), an unchanged frame (warm cache) and
// the direct path on every processor level, against
// SDL2's software renderer drawing the same ImGui frames through ImGui's SDL renderer backend,
// and a plain copy of the frame as the bandwidth floor. Before the timings it prints, per frame,
// how far the cached path's pixels lie from the direct path's and whether the levels agree.

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/toolkit/draw_conversion.h"
#include "imgui_impl_sdlrenderer.h"
#include "render/software_renderer.h"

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
    // A copy of ImGui's output for the SDL backend, which draws from ImGui's own lists.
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

// The demo window with its "Widgets" section and the "Basic" widgets open.
void demo_window() {
    static bool opened = false;
    ImGui::ShowDemoWindow();
    if (ImGuiWindow* w = ImGui::FindWindowByName("Dear ImGui Demo"); w != nullptr && !opened) {
        w->DC.StateStorage->SetInt(w->GetID("Widgets"), 1);
        w->DC.StateStorage->SetInt(w->GetID("Basic"), 1);
        opened = true;
    }
}

void filled_windows() {
    ImGui::SetNextWindowPos({10, 10}, ImGuiCond_Always);
    ImGui::SetNextWindowSize({420, 350}, ImGuiCond_Always);
    ImGui::Begin("Journal");
    for (int i = 0; i < 40; ++i) {
        ImGui::Text("%02d  Application du correctif sur data.win, fenetre %d de 64...", i, i + 1);
    }
    ImGui::End();

    ImGui::SetNextWindowPos({10, 370}, ImGuiCond_Always);
    ImGui::SetNextWindowSize({420, 360}, ImGuiCond_Always);
    ImGui::Begin("Options");
    static bool backup = true;
    static bool shortcut = true;
    static float volume = 0.6f;
    static int method = 0;
    static char folder[128] = "/home/joueur/.local/share/Steam/steamapps/common/Vellmoor";
    ImGui::Checkbox("Garder une sauvegarde", &backup);
    ImGui::Checkbox("Raccourci sur le bureau", &shortcut);
    ImGui::RadioButton("Patcher le jeu", &method, 0);
    ImGui::SameLine();
    ImGui::RadioButton("Version complete", &method, 1);
    ImGui::InputText("Dossier", folder, sizeof folder);
    ImGui::SliderFloat("Volume", &volume, 0.0f, 1.0f);
    ImGui::ProgressBar(0.42f, {-1, 0});
    float values[90];
    for (int i = 0; i < 90; ++i) {
        values[i] = 0.5f + 0.4f * ImSin(static_cast<float>(i) * 0.2f);
    }
    ImGui::PlotLines("Courbe", values, 90, 0, nullptr, 0.0f, 1.0f, {0, 60});
    ImGui::PlotHistogram("Barres", values, 40, 0, nullptr, 0.0f, 1.0f, {0, 60});
    if (ImGui::BeginTable("jeux", 3, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg)) {
        for (int row = 0; row < 6; ++row) {
            ImGui::TableNextRow();
            for (int col = 0; col < 3; ++col) {
                ImGui::TableSetColumnIndex(col);
                ImGui::Text("Jeu %d, colonne %d", row, col);
            }
        }
        ImGui::EndTable();
    }
    ImGui::Button("Installer", {120, 30});
    ImGui::SameLine();
    ImGui::Button("Restaurer", {120, 30});
    ImGui::End();

    ImGui::SetNextWindowPos({440, 10}, ImGuiCond_Always);
    ImGui::SetNextWindowSize({200, 720}, ImGuiCond_Always);
    ImGui::Begin("Couleurs");
    static float colour[4] = {0.4f, 0.7f, 0.2f, 0.8f};
    ImGui::ColorPicker4("##picker", colour);
    static float wheel[4] = {0.8f, 0.3f, 0.5f, 1.0f};
    ImGui::ColorPicker4("##wheel", wheel, ImGuiColorEditFlags_PickerHueWheel);
    ImGui::End();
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
};

Bench& bench() {
    static Bench b;
    return b;
}

std::vector<std::uint32_t> render_once(const CapturedFrame& f, SimdLevel level, bool cached) {
    RendererSettings settings;
    settings.use_mesh_cache = cached;
    SoftwareRenderer r(settings, level);
    std::vector<std::uint32_t> words(WIDTH * HEIGHT, 0);
    render_frame(r, {words.data(), words.size(), WIDTH, HEIGHT}, f.primitives, bench().atlas, {},
                 1.0f);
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
        render_frame(*r, target_of(words), {}, bench().atlas, {}, 1.0f);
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
    render_frame(r, target_of(words), f->shifted, bench().atlas, {}, 1.0f);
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
    render_frame(r, target_of(words), f->primitives, bench().atlas, {}, 1.0f);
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

    b.frames.push_back(capture("demo", demo_window));
    b.frames.push_back(capture("demo+filled", [] {
        demo_window();
        filled_windows();
    }));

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
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui::DestroyContext();
    SDL_DestroyRenderer(b.sdl);
    SDL_FreeSurface(b.surface);
    return 0;
}
