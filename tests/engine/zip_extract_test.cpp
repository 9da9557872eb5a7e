/*
 * Checks what extract_zip leaves on disk: contents, permissions, the entries it passes over and
 * the errors that end it, and last the names read_raw_entry_names finds. Archives come from the
 * real zip program, run by run_in, or from build_zip when a test needs names, sizes or attributes
 * of its own choice. The ExtractZip fixture offers a fresh folder with an archive path and a
 * destination that does not exist yet. Entries are handled in archive order, so their place in a
 * list matters: those before a failing one stay on disk.
 */
#include "engine/zip_extract.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/process.h"
#include "engine/scoped_mount.h"
#include "engine/test_temp_dir.h"
#include "engine/text.h"
#include "engine/zip_builder.h"
#include "engine/zip_raw_names.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;
using test::build_zip;
using test::read_file;
using test::write_file;
using test::ZipEntrySpec;

// Runs a reference tool (zip) inside a folder, as a user would from a shell there.
void run_in(const fs::path& folder, std::vector<std::string> command) {
    // sh -c takes the first argument after the script as $0 and the others as $@, so the folder
    // and the command need no quoting. A failed ASSERT below leaves only this function: the
    // calling test goes on.
    std::vector<std::string> args = {"-c", "cd \"$0\" && exec \"$@\"", folder.string()};
    args.insert(args.end(), command.begin(), command.end());
    const Result<CapturedRun> run = run_and_capture("sh", args);
    ASSERT_TRUE(run.ok()) << run.error();
    ASSERT_TRUE(run->status.success()) << command[0] << ": " << run->err;
}

// Every path under the folder, relative to it, sorted.
std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> paths;
    // The iterator lists a link to a folder without entering it, but is_directory() follows the
    // link, so such a link also gets the slash. The order of iteration is unspecified, hence the
    // sort.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        paths.push_back(entry.path().lexically_relative(folder).string() +
                        (entry.is_directory() ? "/" : ""));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The mask keeps the setuid, setgid and sticky bits along with the usual nine, so a setuid bit
// that slipped through would show in a comparison.
fs::perms permissions_of(const fs::path& path) {
    return fs::status(path).permissions() & fs::perms::mask;
}

// Sets the process's file-creation mask for one test.
class ScopedUmask {
  public:
    // umask() returns the mask it replaces, and the destructor sets that one again even when an
    // ASSERT leaves the test early. The mask belongs to the whole process.
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

  private:
    mode_t old_;
};

class ExtractZip : public ::testing::Test {
  protected:
    test::TempDir root;
    fs::path archive = root / "archive.zip";
    fs::path destination = root / "dest";

    void write_archive(const std::vector<ZipEntrySpec>& entries) {
        write_file(archive, build_zip(entries));
    }
};

TEST_F(ExtractZip, WritesFilesFoldersAndMissingParents) {
    const fs::path source = root / "source";
    write_file(source / "data.win", std::string(70000, 'd'));
    write_file(source / "lib" / "x86" / "libjeu.so", "elf");
    fs::create_directories(source / "vide");
    run_in(source, {"zip", "-q", "-r", archive.string(), "."});
    // Only the file entry names lib/x86: its parents come from the file alone.
    run_in(source, {"zip", "-q", "-D", root.path() / "bare.zip", "lib/x86/libjeu.so"});
    write_file(destination / "data.win", "ancien");
    write_file(destination / "autre.txt", "à garder");

    ASSERT_TRUE(extract_zip(archive, destination).ok());
    ASSERT_TRUE(extract_zip(root / "bare.zip", root / "bare").ok());

    EXPECT_EQ(tree(destination),
              (std::vector<std::string>{"autre.txt", "data.win", "lib/", "lib/x86/",
                                        "lib/x86/libjeu.so", "vide/"}));
    EXPECT_EQ(read_file(destination / "data.win"), std::string(70000, 'd'));
    EXPECT_EQ(read_file(destination / "autre.txt"), "à garder");
    EXPECT_EQ(read_file(root / "bare" / "lib" / "x86" / "libjeu.so"), "elf");
}

TEST_F(ExtractZip, RestoresOnlyExecutableModes) {
    // This mask tells the two rules apart: a file created by default gets 0666 & ~027 = 0640,
    // while a restored 0755 would end up as 0750 if the mask applied to it.
    const ScopedUmask mask(027);
    // The mode is restored for Unix entries with execute bits, and without the setuid bit: 04711
    // gives 0711. Modes without execute bits, DOS attributes, another host and empty attributes
    // fall back to the default.
    const struct {
        const char* name;
        std::uint8_t host;
        std::uint32_t external;
        fs::perms expected;
    } cases[] = {
        {"bin/runner", test::HOST_UNIX, 0100755u << 16, fs::perms(0755)},
        {"bin/suid", test::HOST_UNIX, 0104711u << 16, fs::perms(0711)},
        {"bin/data.txt", test::HOST_UNIX, 0100644u << 16, fs::perms(0640)},
        {"bin/dos.exe", test::HOST_DOS, 0x20, fs::perms(0640)},
        {"bin/other_host", 11, 0100755u << 16, fs::perms(0640)},
        {"bin/no_attributes", test::HOST_UNIX, 0, fs::perms(0640)},
    };
    std::vector<ZipEntrySpec> entries;
    for (const auto& c : cases) {
        entries.push_back({.name = c.name, .data = "x", .host = c.host, .external = c.external});
    }
    write_archive(entries);

    ASSERT_TRUE(extract_zip(archive, destination).ok());
    for (const auto& c : cases) {
        EXPECT_EQ(permissions_of(destination / c.name), c.expected) << c.name;
    }
}

TEST_F(ExtractZip, ModesFromTheZipProgram) {
    const ScopedUmask mask(022);
    const fs::path source = root / "source";
    write_file(source / "sub" / "run.sh", "#!/bin/sh\n");
    write_file(source / "sub" / "notes.txt", "texte");
    fs::permissions(source / "sub" / "run.sh", fs::perms(0755));
    fs::permissions(source / "sub" / "notes.txt", fs::perms(0600));
    run_in(source, {"zip", "-q", "-r", archive.string(), "sub"});

    ASSERT_TRUE(extract_zip(archive, destination).ok());

    EXPECT_EQ(permissions_of(destination / "sub" / "run.sh"), fs::perms(0755));
    EXPECT_EQ(permissions_of(destination / "sub" / "notes.txt"), fs::perms(0644));
}

// Hostile names are skipped silently and extraction goes on; nothing lands outside.
TEST_F(ExtractZip, NamesThatLeaveTheDestinationAreSkipped) {
    // An absolute path inside root, so that the listing below would show the file if the name were
    // followed.
    const fs::path absolute = root / "absolu.txt";
    // Names with a zero byte are given with their length, 15 and 7, or the literal would end at
    // it. a/../dedans.txt climbs but stays inside, so it is extracted; a/../../dehors2.txt climbs
    // one level further and is skipped.
    write_archive({
        {.name = "../dehors.txt", .data = "x"},
        {.name = absolute.string(), .data = "x"},
        {.name = "a/../../dehors2.txt", .data = "x"},
        {.name = "..", .data = "x"},
        {.name = std::string("nul\0../../x.txt", 15), .data = "x"},
        {.name = std::string("a\0b.txt", 7), .data = "x"},
        {.name = "a/../dedans.txt", .data = "1"},
        {.name = "./b/./c.txt", .data = "2"},
        {.name = "d//e.txt", .data = "3"},
        {.name = "dossier\\", .data = ""},
    });

    ASSERT_TRUE(extract_zip(archive, destination).ok());

    // The whole root is listed, not only the destination, as ../dehors.txt would land next to it.
    // dest/a/ is expected though no extracted file ends up in it, and the name with a final
    // backslash becomes a folder that keeps the backslash.
    EXPECT_EQ(tree(root.path()),
              (std::vector<std::string>{"archive.zip", "dest/", "dest/a/", "dest/b/",
                                        "dest/b/c.txt", "dest/d/", "dest/d/e.txt",
                                        "dest/dedans.txt", "dest/dossier\\/"}));
    EXPECT_EQ(read_file(destination / "dedans.txt"), "1");
}

// A kept file (the game's backup) is reached by its plain name, by names that only look different,
// through a link and by an entry that would make a folder of it; none of these may touch it, and
// while it does not exist none may create it. Everything else is extracted.
TEST_F(ExtractZip, KeptFileIsNeitherWrittenNorCreatedNorMadeAFolder) {
    // data.win.bak.txt and sub/data.win.bak are different files that share part of the kept path,
    // so they must come out. DATA.WIN.BAK must not, even where the file system tells case apart.
    write_archive({
        {.name = "data.win.bak", .data = "archive"},
        {.name = "./data.win.bak", .data = "archive"},
        {.name = "sub/../data.win.bak", .data = "archive"},
        {.name = "DATA.WIN.BAK", .data = "archive"},
        {.name = "data.win.bak/", .data = ""},
        {.name = "data.win.bak/inside.txt", .data = "archive"},
        {.name = "link.bak", .data = "archive"},
        {.name = "data.win.bak.txt", .data = "1"},
        {.name = "sub/data.win.bak", .data = "2"},
        {.name = "mus_options_ostra.ogg", .data = "3"},
    });
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "kept file present" : "kept file absent");
        fs::remove_all(destination);
        fs::create_directories(destination);
        const fs::path kept[] = {destination / "data.win.bak"};
        // link.bak leads to the kept file only in the first round. In the second it is an ordinary
        // free name, and the archive's file of that name is written.
        if (exists) {
            write_file(kept[0], "original");
            fs::create_symlink("data.win.bak", destination / "link.bak");
        }

        ASSERT_TRUE(extract_zip(archive, destination, kept).ok());

        std::vector<std::string> expected = {"data.win.bak.txt", "link.bak",
                                             "mus_options_ostra.ogg", "sub/", "sub/data.win.bak"};
        if (exists) {
            expected.insert(expected.begin(), "data.win.bak");
            EXPECT_EQ(read_file(kept[0]), "original");
            EXPECT_TRUE(fs::is_symlink(destination / "link.bak"));
        } else {
            EXPECT_EQ(read_file(destination / "link.bak"), "archive");
        }
        EXPECT_EQ(tree(destination), expected);
        EXPECT_EQ(read_file(destination / "sub/data.win.bak"), "2");
    }
}

// Other ways to the kept paths than their names: a hard link to a kept file, a link to a kept
// folder, a link or a second mount of the destination itself (a mirror) naming a kept file that
// does not exist yet, and a dangling link whose target cannot be told apart from a kept name.
TEST_F(ExtractZip, KeptPathsAreReachedByNoOtherWay) {
    const fs::path lib = destination / "lib";
    const fs::path kept[] = {destination / "data.win", destination / "runner", lib};
    write_file(kept[0], "original");
    write_file(lib / "libgm_wmclass.so", "ours");
    fs::create_hard_link(kept[0], destination / "alias.win");
    fs::create_symlink("lib", destination / "shelf");
    // mirror leads back to the destination, so mirror/mirror/data.win is data.win again and
    // mirror/runner would create runner.
    fs::create_symlink(".", destination / "mirror");
    fs::create_symlink("nowhere", destination / "dangling");
    write_archive({
        {.name = "alias.win", .data = "archive"},
        {.name = "shelf/libgm_wmclass.so", .data = "archive"},
        {.name = "shelf/new.so", .data = "archive"},
        {.name = "mirror/runner", .data = "archive"},
        {.name = "mirror/RUNNER", .data = "archive"},
        {.name = "mirror/lib/new.so", .data = "archive"},
        {.name = "mirror/mirror/data.win", .data = "archive"},
        {.name = "dangling", .data = "archive"},
        {.name = "mirror/sprite.png", .data = "1"},
        {.name = "shelfish/new.so", .data = "2"},
    });

    ASSERT_TRUE(extract_zip(archive, destination, kept).ok());

    EXPECT_EQ(read_file(kept[0]), "original");
    EXPECT_EQ(read_file(lib / "libgm_wmclass.so"), "ours");
    EXPECT_FALSE(fs::exists(lib / "new.so"));
    // symlink_status looks at the name itself, while exists() on a path follows links and would
    // miss a dangling one.
    EXPECT_FALSE(fs::exists(fs::symlink_status(kept[1])));
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination / "RUNNER")));
    EXPECT_FALSE(fs::exists(root / "dest/nowhere"));
    EXPECT_EQ(read_file(destination / "sprite.png"), "1");
    EXPECT_EQ(read_file(destination / "shelfish/new.so"), "2");
}

// A bind mount shows the same folder under another path that no link resolution gives away: only
// the folder's identity on disk tells that "second/runner" is the kept "runner".
TEST_F(ExtractZip, KeptPathIsNotReachedThroughASecondMount) {
    const fs::path kept[] = {destination / "runner", destination / "data.win"};
    write_file(kept[1], "original");
    fs::create_directories(destination / "second");
    // second has to stay alive until the checks are done. Mounting usually needs privileges, so
    // the test is skipped with the reason when there is no mount.
    const test::ScopedMount second = test::ScopedMount::bind(destination, destination / "second");
    if (!second.mounted())
        GTEST_SKIP() << second.why_not();
    write_archive({
        {.name = "second/runner", .data = "archive"},
        {.name = "second/data.win", .data = "archive"},
        {.name = "second/sprite.png", .data = "1"},
    });

    ASSERT_TRUE(extract_zip(archive, destination, kept).ok());

    EXPECT_FALSE(fs::exists(kept[0]));
    EXPECT_EQ(read_file(kept[1]), "original");
    EXPECT_EQ(read_file(destination / "sprite.png"), "1");
}

TEST_F(ExtractZip, NamesAreDecodedAsTheEntrySays) {
    // 0x82 is é in code page 437 and C3 A9 is é in UTF-8. Both names come to été.txt, so one file
    // is left, with the contents of the second entry.
    write_archive({
        {.name = "\x82t\x82.txt", .data = "cp437"},
        {.name = "\xc3\xa9t\xc3\xa9.txt", .data = "utf8", .flags = test::FLAG_UTF8},
    });

    ASSERT_TRUE(extract_zip(archive, destination).ok());

    EXPECT_EQ(tree(destination), (std::vector<std::string>{"été.txt"}));
    EXPECT_EQ(read_file(destination / "été.txt"), "utf8");
}

TEST_F(ExtractZip, UnixLinkIsSkippedButDosEntryOfTheSameNameIsAFile) {
    const fs::path source = root / "source";
    fs::create_directories(source);
    fs::create_symlink("/etc/passwd", source / "lien");
    run_in(source, {"zip", "-q", "-y", archive.string(), "lien"});
    write_file(
        root / "dos.zip",
        build_zip(
            {{.name = "lien", .data = "/etc/passwd", .host = test::HOST_DOS, .external = 0x20}}));

    ASSERT_TRUE(extract_zip(archive, destination).ok());
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination / "lien")));

    ASSERT_TRUE(extract_zip(root / "dos.zip", destination).ok());
    // Asked of the name itself: is_regular_file on the path would also accept a link to
    // /etc/passwd.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(destination / "lien")));
    EXPECT_EQ(read_file(destination / "lien"), "/etc/passwd");
}

// The size test comes first: an oversized entry stops even under a name that would be skipped.
TEST_F(ExtractZip, EntryAnnouncingMoreThanTwoGibibytesStops) {
    // 0x80000001 is 2 GiB plus one byte, in the headers only: the data is five bytes long. The
    // tree below holds avant.txt but not apres.txt, so earlier entries stay and later ones are not
    // tried.
    write_archive({
        {.name = "avant.txt", .data = "gardé"},
        {.name = "../geant.bin", .data = "petit", .deflate = true, .announced_size = 0x80000001u},
        {.name = "apres.txt", .data = "jamais"},
    });

    const Result<void> result = extract_zip(archive, destination);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Entrée ZIP trop volumineuse (> 2 Go refusée par sécurité)");
    EXPECT_EQ(tree(destination), (std::vector<std::string>{"avant.txt"}));
}

// 0x80000000 is exactly 2 GiB, so the limit itself is still allowed and only a larger size is
// refused.
TEST_F(ExtractZip, EntryOfExactlyTwoGibibytesPassesTheSizeTest) {
    write_archive(
        {{.name = "limite.bin", .data = "petit", .deflate = true, .announced_size = 0x80000000u}});

    const Result<void> result = extract_zip(archive, destination);

    // The reader checks the CRC, not the length, so the short data comes out whole.
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_file(destination / "limite.bin"), "petit");
}

TEST_F(ExtractZip, DataLongerThanAnnouncedStops) {
    // The size test trusts the headers: an entry that inflates past them must not go on writing.
    write_archive({
        {.name = "avant.txt", .data = "gardé"},
        {.name = "bombe.bin",
         .data = std::string(100000, '\0'),
         .deflate = true,
         .announced_size = 1000},
        {.name = "apres.txt", .data = "jamais"},
    });

    const Result<void> result = extract_zip(archive, destination);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Extraction " + path_text(destination / "bombe.bin") +
                                  " impossible : données plus longues que la taille annoncée");
    // The bound allows the announced 1000 bytes and 8192 more, far less than the 100000 of the
    // full data. file_size throws if there is no file, so the partial output is expected to
    // remain.
    EXPECT_LE(fs::file_size(destination / "bombe.bin"), 1000u + 8192u);
    EXPECT_FALSE(fs::exists(destination / "apres.txt"));
}

TEST_F(ExtractZip, EncryptedEntryStopsAfterTheEarlierOnes) {
    const fs::path source = root / "source";
    write_file(source / "clair.txt", "lisible");
    write_file(source / "secret.txt", "caché");
    run_in(source, {"zip", "-q", archive.string(), "clair.txt"});
    // The second call adds to the same archive, so only secret.txt is encrypted and it comes after
    // clair.txt.
    run_in(source, {"zip", "-q", "-P", "motdepasse", archive.string(), "secret.txt"});

    const Result<void> result = extract_zip(archive, destination);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Lecture entrée ZIP : No password provided");
    EXPECT_EQ(tree(destination), (std::vector<std::string>{"clair.txt"}));
}

TEST_F(ExtractZip, CrcFailureOnTheLastEntryKeepsEverything) {
    const fs::path source = root / "source";
    write_file(source / "un.txt", "premier fichier");
    write_file(source / "deux.txt", std::string(20000, 'z'));
    // -0 stores the files uncompressed, so the run of z can be found in the archive and changed by
    // hand.
    run_in(source, {"zip", "-q", "-0", archive.string(), "un.txt", "deux.txt"});
    std::string bytes = read_file(archive);
    const std::size_t data = bytes.find(std::string(20000, 'z'));
    ASSERT_NE(data, std::string::npos);
    // Changing the last of the 20000 bytes leaves the stored CRC as it was. The mismatch can only
    // be known at the end of the data, when the whole file has been written, and the file stays.
    bytes[data + 19999] = 'y';
    write_file(archive, bytes);

    const Result<void> result = extract_zip(archive, destination);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "Extraction " + path_text(destination / "deux.txt") + " impossible : CRC error");
    EXPECT_EQ(read_file(destination / "un.txt"), "premier fichier");
    EXPECT_EQ(read_file(destination / "deux.txt"), std::string(19999, 'z') + "y");
}

TEST_F(ExtractZip, BrokenArchivesWriteNothing) {
    const fs::path source = root / "source";
    write_file(source / "f.txt", std::string(5000, 'f'));
    run_in(source, {"zip", "-q", archive.string(), "f.txt"});
    const std::string whole = read_file(archive);
    // The directory and the end record come last in a ZIP file, so the first half alone is not
    // recognised as an archive.
    write_file(root / "tronque.zip", whole.substr(0, whole.size() / 2));
    write_file(root / "texte.zip", "ceci n'est pas une archive");

    const struct {
        fs::path path;
        const char* message;
    } cases[] = {
        {root / "tronque.zip", "Archive ZIP invalide : Not a zip archive"},
        {root / "texte.zip", "Archive ZIP invalide : Not a zip archive"},
        {root / "absent.zip", "Ouverture ZIP impossible : No such file or directory"},
    };
    for (const auto& c : cases) {
        const Result<void> result = extract_zip(c.path, destination);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.message);
        // The archive has to be opened before the destination is created: a bad one leaves not
        // even an empty folder.
        EXPECT_FALSE(fs::exists(destination));
    }
}

TEST_F(ExtractZip, OutputThatCannotBeCreated) {
    write_file(destination / "fichier", "occupe la place");
    fs::create_directories(destination / "dossier");
    // Three clashes with what is there: a folder wanted where a file stands, a parent that is a
    // file, and a file wanted where a folder stands. The first two messages stop at the colon,
    // before the reason.
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        {"fichier/", "Création dossier impossible : "},
        {"fichier/dedans.txt", "Création dossier parent impossible : "},
        {"dossier",
         "Création fichier " + path_text(destination / "dossier") + " impossible : Is a directory"},
    };
    for (const auto& c : cases) {
        write_archive({{.name = c.name, .data = "x"}});
        const Result<void> result = extract_zip(archive, destination);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_TRUE(result.error().starts_with(c.message)) << result.error();
    }
}

TEST(RawEntryNames, KeepZeroBytesAndTheDirectoryOrder) {
    test::TempDir root;
    const std::string comment_free =
        build_zip({{.name = "b.txt"}, {.name = std::string("a\0", 2)}});
    // An archive comment moves the end record away from the end of the file.
    std::string with_comment = comment_free;
    // The comment length is the last two bytes, low byte first, so this must come before the text
    // is added. 4 is the length of the comment, whose bytes are the signature of an end record: a
    // search from the end meets it first and must not stop there.
    with_comment[with_comment.size() - 2] = 4;
    with_comment += "PK\5\6";
    for (const std::string& bytes : {comment_free, with_comment}) {
        write_file(root / "a.zip", bytes);
        const int fd = ::open((root / "a.zip").c_str(), O_RDONLY);
        const auto names = read_raw_entry_names(fd);
        ::close(fd);
        ASSERT_TRUE(names.has_value());
        EXPECT_EQ(*names, (std::vector<std::string>{"b.txt", std::string("a\0", 2)}));
    }
}

}  // namespace
}  // namespace vm::engine
