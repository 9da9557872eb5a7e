// Frame time of each page of the wizard, headless: one pass of the root view, its tessellation and
// the software renderer's frame, with the pointer moving over the page on every frame. Each
// benchmark draws 200 frames after a first one and reports their median ("median_ms"); the target
// is 8 ms per frame. The Options page checks a valid game folder whose data file is 1 GiB (the
// check remembers the file's digest, so only the first frame reads it).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program_fonts.h"
#include "app/program_pictures.h"
#include "app/render_state.h"
#include "app/toolkit/headless.h"
#include "engine/text.h"
#include "ui/root_view.h"

namespace {

namespace fs = std::filesystem;

constexpr int FRAMES = 200;
constexpr std::int64_t DATA_FILE_BYTES = std::int64_t{1} << 30;

// A game folder with a 1 GiB data file (sparse: its blocks read as zeros), made once.
const fs::path& big_game_folder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "vm-bench-pages-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        const fs::path data = fs::path(pattern) / "data.win";
        const int fd = ::open(data.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, DATA_FILE_BYTES) != 0) {
            std::abort();
        }
        ::close(fd);
        std::atexit([] { fs::remove_all(big_game_folder()); });
        return fs::path(pattern);
    }();
    return folder;
}

vm::engine::SharedState page_state(vm::engine::Screen screen) {
    vm::engine::SharedState s;
    s.screen = screen;
    s.selected_game = vm::engine::GameId::QuarnOstra;
    switch (screen) {
        case vm::engine::Screen::Library:
            break;
        case vm::engine::Screen::Options:
            s.install_method = vm::engine::InstallMethod::PatchExisting;
            s.game_folder = vm::engine::path_text(big_game_folder());
            break;
        case vm::engine::Screen::Installing:
            s.busy = true;
            s.progress = 0.42f;
            s.status_text = "Application du patch xdelta3...";
            break;
        case vm::engine::Screen::Finished:
            s.result_kind = vm::engine::ResultKind::AlreadyCurrent;
            s.installed_version = "2.1.4";
            s.result_folder = "/home/joueur/Jeux/Vellmoor Quarn & Ostra FR";
            s.result_message = "Votre jeu possède déjà la dernière traduction française (v2.1.4).";
            break;
        case vm::engine::Screen::Error:
            s.error_text = "Échec du téléchargement : Could not resolve host";
            break;
    }
    return s;
}

void page_frames(benchmark::State& state, vm::engine::Screen screen) {
    vm::toolkit::HeadlessGui gui{vm::app::program_fonts()};
    const vm::app::UiApp app =
        vm::app::load_ui_app(gui.context(), vm::app::program_pictures(),
                             vm::engine::make_shared_state(page_state(screen)));
    const auto root = [&app] { vm::ui::show_root_ui(app); };
    gui.frame(root);  // the pictures' uploads and, on the Options page, the first hash

    std::vector<double> times;
    times.reserve(FRAMES);
    int frame = 0;
    for (auto _ : state) {
        // A slow circle over the page: hover looks change as the pointer crosses the widgets.
        const float t = static_cast<float>(frame++) / FRAMES * 6.2831853f;
        const ImVec2 pointer{590 + 420 * std::cos(t), 390 + 230 * std::sin(t)};
        const auto start = std::chrono::steady_clock::now();
        gui.frame(root, {vm::toolkit::event::PointerMoved{pointer}});
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        times.push_back(took.count());
    }
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2),
                     times.end());
    state.counters["median_ms"] = times[times.size() / 2] * 1e3;
}

}  // namespace

BENCHMARK_CAPTURE(page_frames, library, vm::engine::Screen::Library)
    ->Iterations(FRAMES)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page_frames, options_1GiB_folder, vm::engine::Screen::Options)
    ->Iterations(FRAMES)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page_frames, installing, vm::engine::Screen::Installing)
    ->Iterations(FRAMES)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page_frames, finished, vm::engine::Screen::Finished)
    ->Iterations(FRAMES)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page_frames, error, vm::engine::Screen::Error)
    ->Iterations(FRAMES)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
