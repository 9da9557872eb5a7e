// The exclusive hold of one job on its game folder: two installers working on one folder would
// use the same temporary names there and clear each other's live files.
#pragma once

#include <filesystem>
#include <utility>

#include "engine/result.h"

namespace vm::engine {

inline constexpr std::string_view FOLDER_BUSY_MESSAGE =
    "Ce dossier de jeu est déjà utilisé par une autre installation en cours (une autre fenêtre du "
    "patcher ?). Attendez qu'elle se termine, puis réessayez.";

// An advisory lock (flock) on a descriptor of the folder itself, so that no file is created in
// the player's folder for it; released when the object goes.
class FolderLock {
  public:
    FolderLock() = default;
    explicit FolderLock(int fd) : fd_(fd) {}
    FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Takes the folder's lock at once, or fails with FOLDER_BUSY_MESSAGE while another job holds
// it, in this process or another. A folder that cannot be opened or locked (missing, or on a
// file system without locks) gives no lock: the job then reports its own error or goes on as
// before.
Result<FolderLock> lock_folder(const std::filesystem::path& folder);

}  // namespace vm::engine
