#pragma once
// A stream a test writes through and then reads back whole.
#include <cstdio>
#include <string>

class Capture {
 public:
  Capture() : m_file(std::tmpfile()) {}
  ~Capture() { std::fclose(m_file); }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  FILE* File() { return m_file; }
  std::string Text() {
    std::fflush(m_file);
    std::rewind(m_file);
    std::string text;
    char buffer[256];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
      text.append(buffer, got);
    return text;
  }

 private:
  FILE* m_file;
};
