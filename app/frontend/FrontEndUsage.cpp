#include "app/frontend/FrontEndUsage.h"

namespace {
// Lines of the plain usage are cut at this many characters.
constexpr size_t kPlainWidth = 64;

// The first sentence of an option's description, which names what it does.
std::string FirstSentence(const std::string& text) {
  const size_t end = text.find(". ");
  return end == std::string::npos ? text : text.substr(0, end);
}

// A value's name as given to the option, without CLI11's added type and range (":UINT ...").
std::string ValueName(const CLI::Option* option) {
  if (option->get_type_size() == 0)
    return "";
  const std::string name = option->get_type_name();
  const size_t colon = name.find(':');
  return colon == std::string::npos || name[0] == '[' ? name : name.substr(0, colon);
}

// Words of `text` on lines of at most kPlainWidth characters; lines after the first indented.
std::string Wrap(const std::string& text) {
  std::string out;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos)
      end = text.size();
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.size() + 1 + word.size() > kPlainWidth) {
      out += line + "\n";
      line = "    ";
    } else if (!line.empty() && line != "    ") {
      line += ' ';
    }
    line += word;
  }
  return out + line + "\n";
}
}  // namespace

std::string UsageFormatter::make_option_opts(const CLI::Option* option) const {
  std::string opts = CLI::Formatter::make_option_opts(option);
  if (opts.compare(0, 3, " [=") == 0)
    opts.erase(0, 1);
  return opts;
}

std::string PlainUsage(const CLI::App& app, const std::string& description) {
  std::string text = Wrap(description) + "\nUsage: " + app.get_name() + " [options]\n\n";
  for (const CLI::Option* option : app.get_options()) {
    std::string names;
    for (const std::string& name : option->get_snames())
      names += (names.empty() ? "-" : ", -") + name;
    for (const std::string& name : option->get_lnames())
      names += (names.empty() ? "--" : ", --") + name;
    std::string value = ValueName(option);
    if (!value.empty() && value[0] != '[')
      value = " " + value;
    text += Wrap(names + value + ": " + FirstSentence(option->get_description()));
  }
  const std::string footer = app.get_footer();
  if (!footer.empty())
    text += "\n" + footer;
  return text;
}
