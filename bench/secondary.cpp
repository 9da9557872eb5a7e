// The secondary decompressors on the largest section a patch can hold: one 16 MiB window of
// text-like bytes without source, whose data section is nearly the whole window. Each kind is
// timed through apply_xdelta_patch and, for comparison in the same run, as `xdelta3 -d`.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/native/xdelta_driver.h"

extern char** environ;

namespace {

constexpr size_t WINDOW = 16 << 20;
// "djw9": xdelta3 picks up to eight code tables per section.
const char* const KINDS[] = {"lzma", "djw", "djw9", "fgk"};

bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid;
    int status = 0;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 &&
           waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Letters and spaces drawn at random: little for the primary matcher, much for the secondary.
struct Fixture {
    std::filesystem::path dir;
    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vm-bench-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        std::mt19937 rng(1);
        std::string target(WINDOW, ' ');
        for (char& c : target) {
            c = "etaoin shrdlucmfwyp\n"[rng() % 20];
        }
        std::ofstream(dir / "target", std::ios::binary).write(target.data(), WINDOW);
        std::ofstream(dir / "empty", std::ios::binary);
        for (const char* kind : KINDS) {
            run({"xdelta3", "-e", "-f", "-q", "-D", "-1", "-S", kind, "-W", std::to_string(WINDOW),
                 (dir / "target").string(), patch(kind)});
        }
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
    std::string patch(const char* kind) const {
        return (dir / (std::string("patch.") + kind)).string();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_apply_xdelta_patch(benchmark::State& state, const char* kind) {
    Fixture& f = fixture();
    const std::string source = (f.dir / "empty").string(), output = (f.dir / "output").string();
    const std::string patch = f.patch(kind);
    char message[XDELTA_MESSAGE_SIZE];
    for (auto _ : state) {
        if (apply_xdelta_patch(source.c_str(), patch.c_str(), output.c_str(), message,
                               XDELTA_MESSAGE_SIZE) != 0) {
            state.SkipWithError(message);
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * WINDOW));
}

void BM_xdelta3_d(benchmark::State& state, const char* kind) {
    Fixture& f = fixture();
    for (auto _ : state) {
        if (!run({"xdelta3", "-d", "-f", "-q", f.patch(kind), (f.dir / "reference").string()})) {
            state.SkipWithError("xdelta3 -d failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * WINDOW));
}

}  // namespace

BENCHMARK_CAPTURE(BM_apply_xdelta_patch, lzma, "lzma")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_xdelta3_d, lzma, "lzma")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_apply_xdelta_patch, djw, "djw")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_xdelta3_d, djw, "djw")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_apply_xdelta_patch, djw9, "djw9")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_xdelta3_d, djw9, "djw9")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_apply_xdelta_patch, fgk, "fgk")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_xdelta3_d, fgk, "fgk")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
