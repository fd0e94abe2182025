// Paths travel through the program as UTF-8 text (configuration values, log
// fields, JSON). These turn such text into a file system path and back
// without the system's narrow code page, which on Windows cannot hold every
// name ("C:\Users\张伟" under a Western code page).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::lib {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8(const std::filesystem::path& path);

}  // namespace corvane::lib
