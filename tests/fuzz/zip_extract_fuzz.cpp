// libFuzzer target: arbitrary bytes as an archive for extract_zip. Whatever the archive holds,
// nothing may appear outside the destination and no symbolic link may appear inside it. The
// destination sits two levels below the private root, so that an escape of one or two levels
// is seen. Built and run by tools/fuzz_zip.sh, which also removes the root (under TMPDIR).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/zip_extract.h"

namespace fs = std::filesystem;

namespace {

const fs::path& private_root() {
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "vm-zip-fuzz-XXXXXX").string();
        return fs::path(mkdtemp(pattern.data()));
    }();
    return root;
}

[[noreturn]] void escape(const fs::path& path) {
    std::fprintf(stderr, "written outside the destination or as a link: %s\n", path.c_str());
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& root = private_root();
    const fs::path archive = root / "in.zip";
    const fs::path outer = root / "a";
    const fs::path destination = outer / "b" / "dest";
    std::ofstream(archive, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    fs::create_directories(destination.parent_path());

    (void)vm::engine::extract_zip(archive, destination);

    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& path = entry.path();
        const bool expected = path == archive || path == outer || path == outer / "b" ||
                              path.native().starts_with(destination.native());
        if (!expected || entry.is_symlink()) {
            escape(path);
        }
    }
    std::error_code ignored;
    fs::permissions(destination, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(outer, ignored);
    return 0;
}
