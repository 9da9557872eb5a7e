// The whole patch job (from the click to the Finished page's result) against `xdelta3 -d -s` of the
// same patch on the same files, in one run: warm cache, median of the repeats, and their ratio.
// Usage: bench_patch_job [MiB (default 200)] [repeats (default 5)]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/install_job.h"
#include "engine/process.h"
#include "engine/shared_state.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Half random, half from a small alphabet, so that the patch holds copies and adds of both kinds.
std::vector<char> generated(std::size_t size, std::uint64_t seed) {
    std::vector<char> out(size);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const auto byte = static_cast<unsigned char>(x >> 32);
        const bool texty = (i >> 22) % 2 == 1;
        out[i] = static_cast<char>(texty ? "etaoin shrdlu\n"[byte % 14] : byte);
    }
    return out;
}

// The source with a small edit every 64 KiB: replaced bytes, a few inserted, a few removed.
std::vector<char> edited(const std::vector<char>& source) {
    std::vector<char> out;
    out.reserve(source.size() + source.size() / 4096);
    for (std::size_t at = 0; at < source.size(); at += 65536) {
        const std::size_t end = std::min(source.size(), at + 65536);
        out.insert(out.end(), source.begin() + static_cast<std::ptrdiff_t>(at),
                   source.begin() + static_cast<std::ptrdiff_t>(end));
        switch ((at >> 16) % 3) {
        case 0: out.back() ^= 0x5A; break;
        case 1: out.insert(out.end(), {'f', 'r', '_', 'F', 'R'}); break;
        default: out.pop_back(); break;
        }
    }
    return out;
}

void write_file(const fs::path& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool xdelta3(const std::vector<std::string>& args) {
    const auto run = vm::engine::run_and_capture("xdelta3", args);
    if (!run || !run->status.success()) {
        std::fprintf(stderr, "xdelta3 failed: %s\n", run ? run->err.c_str() : run.error().c_str());
        return false;
    }
    return true;
}

double median_seconds(int repeats, const std::function<void()>& prepare,
                      const std::function<bool()>& measured) {
    std::vector<double> times;
    for (int i = 0; i <= repeats; ++i) {
        prepare();
        const auto start = Clock::now();
        if (!measured())
            std::exit(1);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (i > 0)  // the first run only warms the page cache
            times.push_back(seconds);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 200;
    const int repeats = argc > 2 ? std::stoi(argv[2]) : 5;

    std::string pattern = (fs::temp_directory_path() / "vm-bench-job-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    const fs::path game = root / "game", work = root / "work", home = root / "home";
    for (const fs::path& folder : {game, work / "patches", home, root / "tmp"})
        fs::create_directories(folder);
    // The job writes desktop entries under HOME and its temporary folder under TMPDIR.
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    fs::current_path(work);

    const fs::path original = root / "original", translated = root / "translated";
    {
        const std::vector<char> source = generated(mib << 20, 7);
        write_file(original, source);
        write_file(translated, edited(source));
    }
    // A local patch of game 1 under its release name: the job then downloads nothing.
    const fs::path patch = work / "patches" / "vmo-fr-v0.5.0.xdelta";
    if (!xdelta3({"-e", "-f", "-q", "-s", original.string(), translated.string(), patch.string()}))
        return 1;

    const fs::path data_file = game / "data.win";
    const auto fresh_game_folder = [&] {
        for (const auto& entry : fs::directory_iterator(game))
            fs::remove_all(entry.path());
        fs::copy_file(original, data_file);
    };
    const auto whole_job = [&] {
        vm::engine::SharedState initial;
        initial.selected_game = vm::engine::GameId::Ostra;
        initial.game_folder = game.string();
        initial.busy = true;
        initial.screen = vm::engine::Screen::Installing;
        const vm::engine::StateRef state = vm::engine::make_shared_state(std::move(initial));
        vm::engine::run_install_job(state);
        return vm::engine::with_state(state, [](const vm::engine::SharedState& s) {
            if (s.screen == vm::engine::Screen::Finished)
                return true;
            std::fprintf(stderr, "job failed: %s\n", s.error_text.c_str());
            return false;
        });
    };
    const fs::path out = root / "xdelta3-out";
    const auto reference = [&] {
        return xdelta3({"-d", "-f", "-q", "-s", original.string(), patch.string(), out.string()});
    };

    const double job = median_seconds(repeats, fresh_game_folder, whole_job);
    const double ref = median_seconds(repeats, [] {}, reference);
    std::printf("%zu MiB, median of %d, warm cache\n", mib, repeats);
    std::printf("whole patch job (backup made)  %8.3f s\n", job);
    std::printf("xdelta3 -d -s                  %8.3f s\n", ref);
    std::printf("ratio job / xdelta3            %8.2f (target <= 1.50)\n", job / ref);
    fs::remove_all(root);
    return 0;
}
