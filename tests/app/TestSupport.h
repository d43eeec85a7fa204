#pragma once
// Helpers of the application tests: configuration files and a backend that counts searches.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "link/hid/HidBackend.h"

// A config.ini in a folder of its own, removed at the end of the test.
class TempConfig {
 public:
  explicit TempConfig(const std::string& content) {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("vbl_app_test_" + std::to_string(stamp) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(dir);
    m_dir = dir.string();
    m_path = (dir / "config.ini").string();
    std::ofstream(m_path) << content;
  }
  ~TempConfig() {
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }
  const std::string& Path() const { return m_path; }
  std::string MissingPath() const { return m_dir + "/absent/config.ini"; }

 private:
  std::string m_dir;
  std::string m_path;
};

// The lines of a program's output, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The words of a command line, split at blanks (no quoting).
inline std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;)
    words.push_back(word);
  return words;
}

inline std::string ProductsIni(const std::vector<std::string>& rows) {
  std::string text = "[Products]\nListNum=" + std::to_string(rows.size()) + "\n";
  for (size_t i = 0; i < rows.size(); ++i)
    text += std::to_string(i + 1) + "=" + rows[i] + "\n";
  return text;
}

// Passes everything to another backend and counts the searches (enumerations).
class CountingBackend final : public IHidBackend {
 public:
  explicit CountingBackend(IHidBackend& inner) : m_inner(inner) {}
  bool Available() const override { return m_inner.Available(); }
  std::vector<std::string> EnumerateInterfaces() override {
    const int count = ++enumerations;
    std::vector<std::string> listed = m_inner.EnumerateInterfaces();
    if (afterEnumeration)
      afterEnumeration(count);  // what happens now is missing from this listing
    return listed;
  }
  std::unique_ptr<IHidDevice> Open(const std::string& path) override { return m_inner.Open(path); }
  bool InterfaceMatches(const std::string& path, int number) const override {
    return m_inner.InterfaceMatches(path, number);
  }
  std::string LocationOf(const std::string& path) const override {
    return m_inner.LocationOf(path);
  }
  void* RegisterNotifications(IWindowTarget* window) override {
    return m_inner.RegisterNotifications(window);
  }
  void UnregisterNotifications(void* registration) override {
    m_inner.UnregisterNotifications(registration);
  }
  std::atomic<int> enumerations{0};
  // Called after each enumeration with its number (1 for the first), on the searching thread.
  std::function<void(int)> afterEnumeration;

 private:
  IHidBackend& m_inner;
};
