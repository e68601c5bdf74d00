// Owning handle for a C stdio stream: closed exactly once, when reset or
// destroyed, so a run that stops half-way still releases its files.
#pragma once

#include <sys/stat.h>

#include <cerrno>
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

// A directory opens for reading on POSIX systems and then reads as an empty
// file; it is refused like a missing file, with errno set to EISDIR.
inline FilePtr open_file(const std::string& name, const char* mode) {
  FilePtr file(std::fopen(name.c_str(), mode));
  if (file && mode[0] == 'r') {
    struct stat info;
    if (fstat(fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode)) {
      file.reset();
      errno = EISDIR;
    }
  }
  return file;
}

}  // namespace tamrel
