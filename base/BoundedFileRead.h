#pragma once
// Reads a regular file whole, never more than a limit, whatever the file says of its size: a
// device, a pipe or a growing file cannot make the reader run without end. What is not a
// regular file is told apart without reading from it.
#include <cstddef>
#include <string>

enum class FileReadFault {
  kNone,
  kCannotOpen,  // `systemText` says why (no such file, permission)
  kDirectory,
  kPipe,
  kDevice,
  kNotRegularFile,  // a socket or anything else
  kTooLarge,        // more than the limit
  kReadFailed,      // `systemText` says why
};

// Reads the file at `path` (UTF-8) into `content`: at most `maxBytes` + 1 bytes are read, and
// a file that holds more than `maxBytes` is kTooLarge.
FileReadFault ReadBoundedFile(const std::string& path, size_t maxBytes, std::string* content,
                              std::string* systemText);
