/*
 * Runs bytes through an OpenSSL digest context, with failed_ as a latch that the first error or
 * the end of the computation sets and nothing clears.
 */
#include "engine/sha256.h"

namespace vm::engine {
namespace {

std::string hex_lower(const unsigned char* bytes, std::size_t length) {
    constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        // High half first: 0xA7 gives "a7".
        out.push_back(DIGITS[bytes[i] >> 4]);
        out.push_back(DIGITS[bytes[i] & 0x0F]);
    }
    return out;
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    failed_ = !context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1;
}

bool Sha256::update(const void* bytes, std::size_t size) {
    if (!failed_)
        failed_ = EVP_DigestUpdate(context_.get(), bytes, size) != 1;
    return !failed_;
}

std::optional<std::string> Sha256::finish_hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (failed_ || EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) {
        failed_ = true;
        return std::nullopt;
    }
    // Set on success too: the context is finalized, so a later update returns false and a second
    // finish_hex none.
    failed_ = true;
    return hex_lower(digest, length);
}

}  // namespace vm::engine
