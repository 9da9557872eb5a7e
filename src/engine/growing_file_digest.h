// The SHA-256 of a file while another party writes it: a thread of its own reads what the writer
// reports as written, so that the digest is ready about when the writing ends instead of costing
// a second read of the whole file afterwards.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vm::engine {

class GrowingFileDigest {
  public:
    GrowingFileDigest();
    GrowingFileDigest(const GrowingFileDigest&) = delete;
    GrowingFileDigest& operator=(const GrowingFileDigest&) = delete;
    // A digest never finished is abandoned: the thread stops without reading the rest.
    ~GrowingFileDigest();

    // The writer's report: its descriptor of the file (duplicated at the first report, so the
    // writer may close its own) and the file's length now.
    void written(int fd, std::uint64_t length);
    // Once the writer has ended: the digest of everything it reported, none when a read failed.
    std::optional<std::string> finish();

  private:
    void follow();

    std::mutex mutex_;
    std::condition_variable changed_;
    int fd_ = -1;
    bool descriptor_failed_ = false;
    std::uint64_t length_ = 0;
    bool ended_ = false;
    bool abandoned_ = false;
    std::optional<std::string> digest_;
    std::thread thread_;
};

}  // namespace vm::engine
