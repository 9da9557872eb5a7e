// An incremental SHA-256 digest in its text form (64 lower-case hexadecimal digits), for callers
// that see a file's bytes go by instead of reading the file themselves.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace vm::engine {

class Sha256 {
  public:
    Sha256();
    // False once the computation has failed; later calls then do nothing.
    bool update(const void* bytes, std::size_t size);
    // The digest of everything given so far; none when any step failed. Ends the computation.
    std::optional<std::string> finish_hex();

  private:
    struct ContextFree {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, ContextFree> context_;
    bool failed_ = false;
};

}  // namespace vm::engine
