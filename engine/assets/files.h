// Whole-file reads and crash-safe writes. A missing file is ErrorKind::not_found (callers
// such as the start screen tell it apart from other faults); everything else is io.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace sv {

// Regular files only: a folder, a FIFO or a device is refused (io) without blocking.
Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& file);
Result<std::string> read_file_text(const std::filesystem::path& file);

// Replaces `file` so that a crash leaves either the old or the new contents, never a mix:
// write a temporary file beside it, fsync it, rename it over `file`, fsync the folder.
// Missing parent folders are created. On failure the temporary file is removed.
Result<void> write_file_atomic(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);
Result<void> write_file_atomic(const std::filesystem::path& file, std::string_view text);

// create_directories with an error that names the folder.
Result<void> ensure_directory(const std::filesystem::path& folder);

// Makes a rename or unlink inside `folder` durable.
Result<void> fsync_directory(const std::filesystem::path& folder);

// A fresh name for a temporary file in `folder`, unique within this process and across
// processes (pid + counter): folder / (prefix + ".<pid>.<n>").
std::filesystem::path unique_temp_path(const std::filesystem::path& folder, std::string_view prefix);

// Writes bytes to an open descriptor, retrying short writes and EINTR.
Result<void> write_all(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& for_message);

}  // namespace sv
