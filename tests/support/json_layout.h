// SPDX-License-Identifier: MIT
// The tool's JSON layout as docs/json.md gives it, and a check of a document against it:
// every key the document has is in its section's table with one of the types named there,
// and every key of the table is in each object it belongs to, unless the table says
// "absent". Objects named `error` are checked against "The error object".
#pragma once

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin::testing {

struct JsonRow {
  std::set<std::string> types;  // "integer", "number", "string", "bool", "object", ...
  bool optional = false;        // "absent" named
};

struct JsonSection {
  std::map<std::string, JsonRow> rows;         // "conversions[].path" -> its row
  std::map<std::string, std::string> same_as;  // "top.groups[].node" -> "top"
};

using JsonLayout = std::map<std::string, JsonSection>;  // by heading

inline JsonRow ParseTypes(const std::string& text) {
  JsonRow row;
  std::stringstream words(text);
  for (std::string word; words >> word;) {
    if (word == "or") continue;
    if (word == "absent")
      row.optional = true;
    else
      row.types.insert(word);
  }
  return row;
}

// The sections of docs/json.md: "## heading", its table rows "| `key` | types | ... |" and
// its lines "- `A` has the keys of `B`.".
inline JsonLayout ReadJsonLayout(const std::string& path) {
  JsonLayout layout;
  std::ifstream in(path);
  const std::regex row(R"(^\| `([^`]+)` \| ([a-z ]+) \|)");
  const std::regex same(R"(^- `([^`]+)` has the keys of `([^`]+)`\.$)");
  JsonSection* section = nullptr;
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0)
      section = &layout[line.substr(3)];
    else if (section && std::regex_search(line, m, row))
      section->rows[m[1]] = ParseTypes(m[2]);
    else if (section && std::regex_match(line, m, same))
      section->same_as[m[1]] = m[2];
  }
  return layout;
}

inline std::string JsonTypeOf(const nlohmann::json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "bool";
  if (v.is_number_integer()) return "integer";
  if (v.is_number()) return "number";
  if (v.is_string()) return "string";
  return v.is_array() ? "array" : "object";
}

class JsonLayoutCheck {
 public:
  JsonLayoutCheck(const JsonLayout& layout, const JsonSection& section)
      : layout_(layout), section_(section) {}

  // What does not match, one line each; empty when the document matches.
  std::vector<std::string> Problems(const nlohmann::json& document) {
    Walk(document, "");
    for (const auto& [key, row] : section_.rows) RequirePresent(key, row);
    return problems_;
  }

 private:
  std::string Named(const std::string& key) const {
    const auto same = section_.same_as.find(key);
    return same == section_.same_as.end() ? key : same->second;
  }

  void Walk(const nlohmann::json& object, const std::string& prefix) {
    objects_[prefix].push_back(&object);
    for (const auto& [name, value] : object.items()) {
      const std::string key = prefix.empty() ? name : prefix + "." + name;
      CheckType(key, value);
      if (name == "error" && value.is_object()) {
        CheckError(key, value);
      } else if (value.is_object()) {
        Walk(value, Named(key));
      } else if (value.is_array()) {
        for (const auto& item : value)
          if (item.is_object()) Walk(item, Named(key + "[]"));
      }
    }
  }

  void CheckType(const std::string& key, const nlohmann::json& value) {
    const auto row = section_.rows.find(key);
    if (row == section_.rows.end()) return problems_.push_back(key + ": not in the table");
    const std::string type = JsonTypeOf(value);
    if (!row->second.types.count(type) && !(type == "integer" && row->second.types.count("number")))
      problems_.push_back(key + ": " + type + " is not a type the table names");
  }

  void CheckError(const std::string& key, const nlohmann::json& value) {
    const auto errors = layout_.find("The error object");
    if (errors == layout_.end()) return problems_.push_back("no section 'The error object'");
    for (const std::string& problem : JsonLayoutCheck(layout_, errors->second).Problems(value))
      problems_.push_back(key + "." + problem);
  }

  // A key of the table is in every object of its parent's place the document has.
  void RequirePresent(const std::string& key, const JsonRow& row) {
    if (row.optional) return;
    const std::size_t dot = key.rfind('.');
    const std::string parent = dot == std::string::npos ? "" : key.substr(0, dot);
    const std::string name = dot == std::string::npos ? key : key.substr(dot + 1);
    const auto found = objects_.find(parent);
    if (found == objects_.end()) return;
    for (const nlohmann::json* object : found->second)
      if (!object->contains(name)) return problems_.push_back(key + ": missing");
  }

  const JsonLayout& layout_;
  const JsonSection& section_;
  std::map<std::string, std::vector<const nlohmann::json*>> objects_;
  std::vector<std::string> problems_;
};

}  // namespace tavrin::testing
