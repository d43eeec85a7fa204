#pragma once
// What a terminal shows after the bytes written to it: printable characters, carriage return,
// line feed (with the carriage return a terminal adds), and the ANSI sequences for cursor up
// and down and erase to the end of the line. Anything else is kept as it came, so that a
// sequence the bars should not write shows.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

class ScreenModel {
 public:
  void Feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\r') {
        m_column = 0;
      } else if (c == '\n') {
        ++m_row;
        m_column = 0;
      } else if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t end = i + 2;
        int count = 0;
        bool digits = false;
        while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end]))) {
          count = count * 10 + (bytes[end] - '0');
          digits = true;
          ++end;
        }
        if (end >= bytes.size())
          break;
        if (!digits)
          count = 1;
        const char command = bytes[end];
        if (command == 'A')
          m_row = m_row >= static_cast<size_t>(count) ? m_row - static_cast<size_t>(count) : 0;
        else if (command == 'B')
          m_row += static_cast<size_t>(count);
        else if (command == 'K')
          EraseToEnd();
        else
          Put(bytes.substr(i, end + 1 - i));
        i = end;
      } else {
        Put(std::string(1, c));
      }
    }
  }

  // The lines shown, without the blanks at their ends, and without blank lines at the end.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines = m_lines;
    for (std::string& line : lines) {
      while (!line.empty() && line.back() == ' ')
        line.pop_back();
    }
    while (!lines.empty() && lines.back().empty())
      lines.pop_back();
    return lines;
  }
  // The lines joined, each with its line end, as a test shows them.
  std::string Text() const {
    std::string text;
    for (const std::string& line : Lines())
      text += line + "\n";
    return text;
  }
  size_t Row() const { return m_row; }

 private:
  std::string& Line() {
    if (m_lines.size() <= m_row)
      m_lines.resize(m_row + 1);
    return m_lines[m_row];
  }
  void Put(const std::string& text) {
    std::string& line = Line();
    if (line.size() < m_column)
      line.resize(m_column, ' ');
    line.replace(m_column, std::min(text.size(), line.size() - m_column), text);
    m_column += text.size();
  }
  void EraseToEnd() {
    std::string& line = Line();
    if (line.size() > m_column)
      line.resize(m_column);
  }

  std::vector<std::string> m_lines;
  size_t m_row = 0;
  size_t m_column = 0;
};
