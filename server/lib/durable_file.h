// Files that must survive a crash, a power cut or a full disk mid-write: the
// operator's labels and presets.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::lib {

// Writes `content` to a temporary file next to `path`, flushes it to disk and
// puts it in the place of `path` in one step, so that `path` always holds
// either its previous or the new complete content. Returns the error text
// (naming the step and the file) on failure; the temporary file is removed.
std::optional<std::string> ReplaceFileDurably(const std::filesystem::path& path, std::string_view content);

// Keeps the file at `path` under the free name `aside` as well: a second name
// for the same file where the file system has them (the file stays in place
// until a save replaces it), else the file is moved there. Returns the error
// text when neither works.
std::optional<std::string> KeepFileAside(const std::filesystem::path& path, const std::filesystem::path& aside);

}  // namespace corvane::lib
