// The preload library must load on the players' older 32-bit systems: the loader refuses a
// preloaded library that needs a symbol version its glibc does not define, and then starts
// nothing at all. These tests read what the embedded bytes ask of the loader, and what the same
// library asks when a compiler that hardens by default builds it.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/launcher_assets.h"

namespace vm::engine {
namespace {

struct LoaderNeeds {
    std::vector<std::string> libraries;                        // DT_NEEDED
    std::map<std::string, std::vector<std::string>> versions;  // library -> symbol versions
};

class ElfReader {
  public:
    explicit ElfReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    template <typename T>
    std::optional<T> at(std::size_t offset) const {
        T value{};
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof value)
            return std::nullopt;
        std::memcpy(&value, bytes_.data() + offset, sizeof value);
        return value;
    }

    std::optional<std::string> text_at(std::size_t offset) const {
        std::string text;
        for (; offset < bytes_.size(); ++offset) {
            if (bytes_[offset] == 0)
                return text;
            text.push_back(static_cast<char>(bytes_[offset]));
        }
        return std::nullopt;
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

// Reads the needed libraries and version needs of a 32-bit little-endian ELF object through its
// section headers; nothing when the bytes are not such an object or a table runs past them.
std::optional<LoaderNeeds> read_loader_needs(std::span<const std::uint8_t> bytes) {
    const ElfReader elf(bytes);
    const auto header = elf.at<Elf32_Ehdr>(0);
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != ELFCLASS32 || header->e_ident[EI_DATA] != ELFDATA2LSB ||
        header->e_machine != EM_386)
        return std::nullopt;
    std::vector<Elf32_Shdr> sections;
    for (unsigned i = 0; i < header->e_shnum; ++i) {
        const auto section = elf.at<Elf32_Shdr>(header->e_shoff + i * sizeof(Elf32_Shdr));
        if (!section)
            return std::nullopt;
        sections.push_back(*section);
    }
    const auto string_at = [&](const Elf32_Shdr& owner,
                               std::size_t offset) -> std::optional<std::string> {
        if (owner.sh_link >= sections.size())
            return std::nullopt;
        return elf.text_at(sections[owner.sh_link].sh_offset + offset);
    };

    LoaderNeeds needs;
    for (const Elf32_Shdr& section : sections) {
        if (section.sh_type == SHT_DYNAMIC) {
            for (std::size_t at = section.sh_offset; at < section.sh_offset + section.sh_size;
                 at += sizeof(Elf32_Dyn)) {
                const auto entry = elf.at<Elf32_Dyn>(at);
                if (!entry)
                    return std::nullopt;
                if (entry->d_tag == DT_NULL)
                    break;
                if (entry->d_tag != DT_NEEDED)
                    continue;
                const auto name = string_at(section, entry->d_un.d_val);
                if (!name)
                    return std::nullopt;
                needs.libraries.push_back(*name);
            }
        } else if (section.sh_type == SHT_GNU_verneed) {
            std::size_t at = section.sh_offset;
            for (unsigned i = 0; i < section.sh_info; ++i) {
                const auto need = elf.at<Elf32_Verneed>(at);
                if (!need)
                    return std::nullopt;
                const auto file = string_at(section, need->vn_file);
                if (!file)
                    return std::nullopt;
                std::size_t aux_at = at + need->vn_aux;
                for (unsigned j = 0; j < need->vn_cnt; ++j) {
                    const auto aux = elf.at<Elf32_Vernaux>(aux_at);
                    if (!aux)
                        return std::nullopt;
                    const auto version = string_at(section, aux->vna_name);
                    if (!version)
                        return std::nullopt;
                    needs.versions[*file].push_back(*version);
                    aux_at += aux->vna_next;
                }
                at += need->vn_next;
            }
        }
    }
    return needs;
}

// "GLIBC_2.1.3" -> {2, 1, 3}; nothing for any other name (GLIBC_PRIVATE included).
std::optional<std::vector<unsigned>> glibc_version(const std::string& name) {
    constexpr std::string_view prefix = "GLIBC_";
    if (name.rfind(prefix, 0) != 0)
        return std::nullopt;
    std::vector<unsigned> parts;
    std::size_t at = prefix.size();
    while (true) {
        std::size_t end = at;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9')
            ++end;
        if (end == at)
            return std::nullopt;
        parts.push_back(static_cast<unsigned>(std::stoul(name.substr(at, end - at))));
        if (end == name.size())
            return parts;
        if (name[end] != '.')
            return std::nullopt;
        at = end + 1;
    }
}

struct BuiltLibrary {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

// The embedded library, and the same source built by a compiler that hardens by default.
std::vector<BuiltLibrary> built_libraries() {
    std::ifstream hardened(VM_PRELOAD_HARDENED, std::ios::binary);
    EXPECT_TRUE(hardened) << VM_PRELOAD_HARDENED;
    return {{"embedded", {PRELOAD_LIBRARY.begin(), PRELOAD_LIBRARY.end()}},
            {"hardened", {std::istreambuf_iterator<char>(hardened), {}}}};
}

TEST(PreloadLibrary, NeedsNoGlibcVersionAboveTwoPointOnePointThree) {
    for (const BuiltLibrary& built : built_libraries()) {
        SCOPED_TRACE(built.name);
        const std::optional<LoaderNeeds> needs = read_loader_needs(built.bytes);
        ASSERT_TRUE(needs) << "not a readable i386 ELF object";
        // The reader must have found the tables at all, or the check below would pass vacuously.
        ASSERT_FALSE(needs->versions.empty());

        const std::vector<unsigned> newest_allowed = {2, 1, 3};
        for (const auto& [library, versions] : needs->versions) {
            for (const std::string& version : versions) {
                SCOPED_TRACE(library + " " + version);
                const auto parsed = glibc_version(version);
                ASSERT_TRUE(parsed) << "not a public glibc version";
                EXPECT_LE(*parsed, newest_allowed);
            }
        }
    }
}

TEST(PreloadLibrary, NamesTheLibraryThatHeldDlsymOnOlderSystems) {
    for (const BuiltLibrary& built : built_libraries()) {
        SCOPED_TRACE(built.name);
        const std::optional<LoaderNeeds> needs = read_loader_needs(built.bytes);
        ASSERT_TRUE(needs);
        EXPECT_NE(std::find(needs->libraries.begin(), needs->libraries.end(), "libdl.so.2"),
                  needs->libraries.end());
        EXPECT_NE(std::find(needs->libraries.begin(), needs->libraries.end(), "libc.so.6"),
                  needs->libraries.end());
    }
}

}  // namespace
}  // namespace vm::engine
