// Throughput of sha256_file_hex on a large data file against `openssl dgst -sha256` and
// `sha256sum` on the same file, in one run, with the ratios printed at the end. The file stays in
// the page cache, so the figures compare hashing, not the disk.
//
// VM_BENCH_SHA256_MIB sets the file size (default 512).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/translation_status.h"

// Hashes one generated file in three ways, in this process and through two spawned tools, and
// compares their times. main writes the file and fills the shared fixture() before it starts the
// benchmarks, which take the path and the byte count from there. RatioReporter stores each time
// under the benchmark's function name as the results pass through it, and main then asks it for
// the two ratios by those names. The folder is removed only after that.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Unset, non-numeric, zero and negative values all fall back to 512.
std::size_t file_mib() {
    const char* value = std::getenv("VM_BENCH_SHA256_MIB");
    return value != nullptr && std::atoi(value) > 0 ? static_cast<std::size_t>(std::atoi(value))
                                                    : 512;
}

fs::path make_data_file(const fs::path& folder, std::size_t mib) {
    const fs::path path = folder / "data.win";
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    // The shifts below turn this state into the next one. It must not start at zero, which they
    // would leave at zero for ever. The fixed start gives the same bytes in every run, and the
    // state carries over from block to block, so the blocks differ.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < mib; ++i) {
        for (char& c : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            c = static_cast<char>(x);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    // The stream is flushed and closed as the function returns, before anyone hashes the file.
    return path;
}

// Runs the tool on the file with its output thrown away; false when it cannot run or fails.
bool run_tool(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is redirected, so a tool's error messages still reach the terminal.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // The spawn call wants non-const pointers. They point into argv's own strings, which
        // outlive the call.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns an error number rather than setting -1, and there is then no child to
    // wait for.
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Fixture {
    fs::path folder;
    fs::path file;
    // Stays 0 until main sets it; the throughput figures are computed from it.
    std::size_t bytes = 0;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_sha256_file_hex(benchmark::State& state) {
    for (auto _ : state) {
        std::optional<std::string> digest = vm::engine::sha256_file_hex(fixture().file);
        if (!digest) {
            state.SkipWithError("sha256_file_hex failed");
            return;
        }
        benchmark::DoNotOptimize(digest);
    }
    // Four iterations over 512 MiB count as 2 GiB.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().bytes));
}

// Each iteration covers the whole life of a process, so the tool's start-up is part of its time
// and weighs more the smaller the file is.
void run_tool_benchmark(benchmark::State& state, const std::vector<std::string>& argv) {
    for (auto _ : state) {
        if (!run_tool(argv)) {
            state.SkipWithError((argv[0] + " failed").c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().bytes));
}

void BM_openssl_dgst(benchmark::State& state) {
    run_tool_benchmark(state, {"openssl", "dgst", "-sha256", fixture().file.string()});
}

void BM_sha256sum(benchmark::State& state) {
    run_tool_benchmark(state, {"sha256sum", fixture().file.string()});
}

// Real time is needed for a fair comparison: the tools work in child processes, whose processor
// time is not counted in this one's.
BENCHMARK(BM_sha256_file_hex)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_openssl_dgst)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_sha256sum)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Keeps each benchmark's real time per iteration so that the ratios can be printed afterwards.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Leaves colour codes out when the output goes to a file or a pipe.
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred) {
                // The key is the bare function name, because the full name also carries suffixes
                // for the minimum time and real time. The value is in the benchmark's own unit,
                // milliseconds for all three here, which cancels out in the ratio.
                seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Throughput of ours divided by the tool's: above 1 means faster than the tool.
    void print_ratio(const std::string& tool) const {
        const auto ours = seconds_.find("BM_sha256_file_hex");
        const auto theirs = seconds_.find(tool);
        // A benchmark that was filtered out or failed has no entry.
        if (ours == seconds_.end() || theirs == seconds_.end()) {
            std::printf("sha256_file_hex / %s: not measured\n", tool.c_str());
            return;
        }
        std::printf("sha256_file_hex / %s throughput: %.3fx\n", tool.c_str(),
                    theirs->second / ours->second);
    }

  private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string pattern = (fs::temp_directory_path() / "vm-bench-XXXXXX").string();
    // mkdtemp writes the final name into pattern, which is then used as the folder.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::size_t mib = file_mib();
    fixture().folder = pattern;
    fixture().file = make_data_file(fixture().folder, mib);
    fixture().bytes = mib << 20;
    std::printf("data file: %zu MiB\n", mib);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio("BM_openssl_dgst");
    reporter.print_ratio("BM_sha256sum");

    std::error_code ignored;
    // The error_code form does not throw, so a failed removal does not change the exit status.
    fs::remove_all(fixture().folder, ignored);
    benchmark::Shutdown();
    return 0;
}
