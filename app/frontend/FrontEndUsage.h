#pragma once
// The help texts of the front-ends: a formatter for the console program's columns, and plain
// lines for the window programs, whose help may be shown in a message box.
#include <CLI/CLI.hpp>
#include <string>

// CLI11's columns, with an optional value written as "--simulate[=...]" (no blank before "=").
class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override;
};

// One line per option ("--config PATH: product list ..."), no columns: in a proportional font
// the lines stay readable, and a message box keeps them narrow.
std::string PlainUsage(const CLI::App& app, const std::string& description);
