// Owning handle for a C stdio stream: closed exactly once, when reset or
// destroyed, so a run that stops half-way still releases its files.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace tamrel {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};

using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

inline FilePtr open_file(const std::string& name, const char* mode) {
  return FilePtr(std::fopen(name.c_str(), mode));
}

}  // namespace tamrel
