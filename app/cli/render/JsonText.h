#pragma once
// A JSON value as one line of text, UTF-8 as it is. Bytes that are not UTF-8 (a text in
// another code page) become U+FFFD instead of an exception, so the output is always valid JSON.
#include <nlohmann/json.hpp>
#include <string>

template <typename Json>
std::string JsonText(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
