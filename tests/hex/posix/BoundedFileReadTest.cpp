// Reading an image file whole, bounded: what the file says of its size is not trusted, and
// what is not a regular file is named without being read (a pipe without a writer would wait).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "base/BoundedFileRead.h"

namespace {
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "vbl_bounded_" + std::to_string(::getpid()) + "_" + name;
}

TEST(ReadBoundedFile, ReadsNoMoreThanTheLimitWhateverTheFileSaysOfItsSize) {
  // A /proc file says it is empty and holds more.
  struct stat info;
  ASSERT_EQ(::stat("/proc/self/status", &info), 0);
  ASSERT_EQ(info.st_size, 0);
  std::string content;
  std::string why;
  EXPECT_EQ(ReadBoundedFile("/proc/self/status", 16, &content, &why), FileReadFault::kTooLarge);
  EXPECT_TRUE(content.empty());
  EXPECT_EQ(ReadBoundedFile("/proc/self/status", 1 << 20, &content, &why), FileReadFault::kNone);
  EXPECT_NE(content.find("Name:"), std::string::npos);
}

TEST(ReadBoundedFile, AFileOfTheLimitIsReadAndOneByteMoreIsNot) {
  const std::string path = TempPath("ten");
  std::ofstream(path, std::ios::binary) << "0123456789";
  std::string content;
  std::string why;
  EXPECT_EQ(ReadBoundedFile(path, 10, &content, &why), FileReadFault::kNone);
  EXPECT_EQ(content, "0123456789");
  EXPECT_EQ(ReadBoundedFile(path, 9, &content, &why), FileReadFault::kTooLarge);
  std::remove(path.c_str());
}

TEST(ReadBoundedFile, WhatIsNotARegularFileIsNamed) {
  const std::string fifo = TempPath("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    FileReadFault fault;
  } cases[] = {
      {::testing::TempDir(), FileReadFault::kDirectory},
      {fifo, FileReadFault::kPipe},  // no writer: opening it to read would wait
      {"/dev/zero", FileReadFault::kDevice},
      {"/dev/null", FileReadFault::kDevice},
  };
  for (const auto& c : cases) {
    std::string content = "left over";
    std::string why;
    EXPECT_EQ(ReadBoundedFile(c.path, 1 << 20, &content, &why), c.fault) << c.path;
    EXPECT_TRUE(content.empty()) << c.path;
  }
  std::remove(fifo.c_str());
}

TEST(ReadBoundedFile, AMissingFileSaysWhy) {
  std::string content;
  std::string why;
  EXPECT_EQ(ReadBoundedFile(TempPath("absent"), 100, &content, &why), FileReadFault::kCannotOpen);
  EXPECT_EQ(why, "No such file or directory");
}
}  // namespace
