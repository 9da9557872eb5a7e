/*
 * Applies a patch without touching the target until decoding has succeeded. The paths are checked,
 * the decoder writes a temporary file and reports its writes to a running digest, and a rename
 * then puts the result in place. Failures from the decoder or the rename remove the temporary
 * file, so the target keeps its earlier content.
 */
#include "engine/xdelta.h"

#include <array>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/growing_file_digest.h"
#include "engine/text.h"
#include "native/xdelta_driver.h"

namespace vm::engine {

namespace {

constexpr std::string_view SOURCE_MISMATCH_TEXT =
    "Les fichiers sources du jeu ne correspondent pas au patch attendu.\n\n"
    "• Si vous aviez déjà installé un autre mod, restaurez les fichiers originaux (ou vérifiez "
    "l'intégrité via Steam).\n"
    "• Pour une installation propre en un clic, utilisez le mode « Télécharger le jeu complet » "
    "s'il est disponible.";

// The decoder reports a wrong source through its checksum and invalid-data messages.
bool means_source_mismatch(std::string_view message) {
    // The search terms are lower case, so the message is lowered first: "Checksum" and "checksum"
    // both match.
    std::string lower = ascii_lower(message);
    return lower.find("checksum") != std::string::npos ||
           lower.find("invalid") != std::string::npos ||
           lower.find("target window") != std::string::npos;
}

}  // namespace

std::filesystem::path decoding_temporary_of(const std::filesystem::path& target) {
    std::filesystem::path temporary = target;
    // Only the extension changes, so data.win gives data.xdelta_tmp in the same folder, and the
    // final rename stays within one directory.
    temporary.replace_extension("xdelta_tmp");
    return temporary;
}

Result<AppliedPatch> apply_xdelta(const std::filesystem::path& source, const std::filesystem::path& patch,
                          const std::filesystem::path& target) {
    const std::filesystem::path temporary = decoding_temporary_of(target);

    const std::string source_text = path_text(source);
    const std::string patch_text = path_text(patch);
    const std::string temporary_text = path_text(temporary);
    // The decoder takes C strings, which end at the first zero byte: a path holding one would be
    // cut short and name another file.
    if (source_text.find('\0') != std::string::npos) {
        return fail("Chemin source invalide (caractère nul)");
    }
    if (patch_text.find('\0') != std::string::npos) {
        return fail("Chemin patch invalide (caractère nul)");
    }
    if (temporary_text.find('\0') != std::string::npos) {
        return fail("Chemin destination invalide (caractère nul)");
    }

    GrowingFileDigest digest;
    // The lambda captures nothing, so it converts to a plain function pointer; the digest travels
    // as the context and must outlive the decoder call.
    const xdelta_output_observer observer{
        [](void* context, int fd, uint64_t length) {
            static_cast<GrowingFileDigest*>(context)->written(fd, length);
        },
        &digest};
    // Zero-filled, so it reads as an empty string if the decoder leaves no message.
    std::array<char, XDELTA_MESSAGE_SIZE> message{};
    const int32_t result = apply_xdelta_patch_observed(
        source_text.c_str(), patch_text.c_str(), temporary_text.c_str(), message.data(),
        static_cast<int32_t>(message.size()), &observer);
    std::error_code ignored;
    if (result != 0) {
        std::filesystem::remove(temporary, ignored);
        const std::string text = utf8_lossy(std::string_view(message.data()));
        if (means_source_mismatch(text)) {
            return fail(std::string(SOURCE_MISMATCH_TEXT));
        }
        return fail(fill_template("Erreur de décodage xdelta3 : {}", {text}));
    }

    AppliedPatch applied{digest.finish()};
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        // The cleanup has its own error code, so the rename's error is still intact for the
        // message below.
        std::filesystem::remove(temporary, ignored);
        return fail(fill_template("Échec du remplacement final : {}", {error.message()}));
    }
    return applied;
}

}  // namespace vm::engine
