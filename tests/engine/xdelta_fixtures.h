// Test fixtures for the VCDIFF decoder: a scratch folder, generated data, and patches made by the
// real xdelta3 program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/process.h"
#include "engine/test_temp_dir.h"

namespace vm::testing {

using Bytes = std::vector<uint8_t>;

using ScratchDir = vm::test::TempDir;

inline Bytes read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Deterministic bytes: random-looking, or with repeats so that matches and runs occur.
inline Bytes random_bytes(size_t size, uint64_t seed) {
    Bytes out(size);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<uint8_t>(x >> 32);
    }
    return out;
}

// Text-like bytes from a small alphabet, so that secondary compression has something to gain.
inline Bytes texty_bytes(size_t size, uint64_t seed) {
    Bytes out = random_bytes(size, seed);
    for (auto& b : out) {
        b = static_cast<uint8_t>("etaoin shrdlu\n"[b % 14]);
    }
    return out;
}

// An edited copy: some spans replaced, some inserted, some removed, some runs.
inline Bytes edited(const Bytes& source, size_t size, uint64_t seed) {
    Bytes out;
    out.reserve(size);
    Bytes noise = random_bytes(size + 1, seed);
    size_t at = 0;
    size_t step = 0;
    while (out.size() < size) {
        size_t span = 1000 + noise[step % noise.size()] * 40;
        switch (step % 5) {
            case 0:
            case 1:
                for (size_t i = 0; i < span && out.size() < size && !source.empty(); i++) {
                    out.push_back(source[(at + i) % source.size()]);
                }
                at += span;
                break;
            case 2:
                for (size_t i = 0; i < span / 8 && out.size() < size; i++) {
                    out.push_back(noise[(step * 131 + i) % noise.size()]);
                }
                break;
            case 3:
                at += span / 3;
                break;
            default:
                out.insert(out.end(), std::min(span / 10, size - out.size()), uint8_t{0x20});
                break;
        }
        step++;
    }
    return out;
}

// Runs a program with its arguments (no shell); true when it exits with status 0.
inline bool run_program(const std::vector<std::string>& args) {
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    const auto run = vm::engine::run_and_capture(args[0], rest);
    return run.ok() && run->status.success();
}

// `xdelta3 -e` with the given options; an empty source path makes a patch without source.
inline bool make_patch(const std::filesystem::path& source, const std::filesystem::path& target,
                       const std::filesystem::path& patch, std::vector<std::string> options) {
    std::vector<std::string> args = {"xdelta3", "-e", "-f", "-q"};
    args.insert(args.end(), options.begin(), options.end());
    if (!source.empty()) {
        args.insert(args.end(), {"-s", source.string()});
    }
    args.insert(args.end(), {target.string(), patch.string()});
    return run_program(args);
}

inline bool reference_decode(const std::filesystem::path& source,
                             const std::filesystem::path& patch, const std::filesystem::path& out) {
    std::vector<std::string> args = {"xdelta3", "-d", "-f", "-q"};
    if (!source.empty()) {
        args.insert(args.end(), {"-s", source.string()});
    }
    args.insert(args.end(), {patch.string(), out.string()});
    return run_program(args);
}

}  // namespace vm::testing
