// SPDX-License-Identifier: MIT
// A small streaming JSON writer for the tool's --json output.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::tool {

class JsonWriter {
 public:
  explicit JsonWriter(std::FILE* out) : out_(out) {}

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  // Inside an object: the key of the next value.
  void Key(std::string_view key) {
    Separate();
    WriteString(key);
    std::fputc(':', out_);
    after_key_ = true;
  }
  void String(std::string_view value) {
    Separate();
    WriteString(value);
  }
  void Number(double value) {
    Separate();
    // The shortest text that reads back as the same double: 0.0254, not 0.025399999999999999.
    char text[32];
    if (std::isfinite(value))
      std::fwrite(text, 1,
                  static_cast<std::size_t>(std::to_chars(text, text + 32, value).ptr - text), out_);
    else
      std::fputs("null", out_);
  }
  // A duration, rounded to the microsecond: 0.3, never 0.30000000000000004.
  void Seconds(double value) {
    Separate();
    char text[48];
    if (!std::isfinite(value) || std::fabs(value) > 1e15) {
      std::fputs("null", out_);
      return;
    }
    const char* end = std::to_chars(text, text + 48, value, std::chars_format::fixed, 6).ptr;
    while (end[-1] == '0') --end;  // fixed always holds a point: "0.300000" -> "0.3"
    if (end[-1] == '.') --end;
    std::fwrite(text, 1, static_cast<std::size_t>(end - text), out_);
  }
  void Integer(long long value) {
    Separate();
    std::fprintf(out_, "%lld", value);
  }
  void Bool(bool value) {
    Separate();
    std::fputs(value ? "true" : "false", out_);
  }
  void Null() {
    Separate();
    std::fputs("null", out_);
  }
  // Ends the document with a newline.
  void Finish() { std::fputc('\n', out_); }

 private:
  void Open(char c) {
    Separate();
    std::fputc(c, out_);
    first_.push_back(true);
  }
  void Close(char c) {
    std::fputc(c, out_);
    if (!first_.empty()) first_.pop_back();
  }
  void Separate() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (first_.empty()) return;
    if (!first_.back()) std::fputc(',', out_);
    first_.back() = false;
  }
  // The length of the well-formed UTF-8 sequence at s[i], or 0.
  static std::size_t Utf8Length(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    const std::size_t n = c > 0xF4 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
      if ((byte(i + k) & 0xC0) != 0x80) return 0;
    const unsigned char second = byte(i + 1);
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second >= 0xA0) ||
        (c == 0xF0 && second < 0x90) || (c == 0xF4 && second >= 0x90))
      return 0;  // overlong, a surrogate, or beyond U+10FFFF
    return n;
  }

  void WriteString(std::string_view s) {
    std::fputc('"', out_);
    for (std::size_t i = 0; i < s.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c >= 0x80) {
        // Names from files may hold bytes that are not UTF-8; JSON must be.
        const std::size_t n = Utf8Length(s, i);
        if (n == 0) {
          std::fputs("\\ufffd", out_);
        } else {
          std::fwrite(s.data() + i, 1, n, out_);
          i += n - 1;
        }
        continue;
      }
      switch (c) {
        case '"':
          std::fputs("\\\"", out_);
          break;
        case '\\':
          std::fputs("\\\\", out_);
          break;
        case '\n':
          std::fputs("\\n", out_);
          break;
        case '\r':
          std::fputs("\\r", out_);
          break;
        case '\t':
          std::fputs("\\t", out_);
          break;
        default:
          if (c < 0x20)
            std::fprintf(out_, "\\u%04x", c);
          else
            std::fputc(c, out_);
      }
    }
    std::fputc('"', out_);
  }

  std::FILE* out_;
  std::vector<bool> first_;
  bool after_key_ = false;
};

// The version of every --json document's layout (docs/json.md), its "schema" field. It
// changes only when a key is renamed, removed or changes meaning; new keys keep it.
inline constexpr int kJsonSchema = 1;

// Starts a document: its object and its "schema" field.
inline void BeginJsonDocument(JsonWriter& json) {
  json.BeginObject();
  json.Key("schema");
  json.Integer(kJsonSchema);
}

// What failed, in every command's --json error object: the command (null when none was
// chosen), the file the user
// named (null when none), what failed ("cannot be read"), the reason in the system's or
// the reader's words, and the exit code the command ends with.
struct JsonErrorFields {
  std::string_view command;
  std::string_view path;
  std::string_view what;
  std::string_view reason;
  int exit_code = 1;
};

inline void WriteErrorObject(JsonWriter& json, const JsonErrorFields& error) {
  json.BeginObject();
  json.Key("command");
  if (error.command.empty())
    json.Null();
  else
    json.String(error.command);
  json.Key("path");
  if (error.path.empty())
    json.Null();
  else
    json.String(error.path);
  json.Key("what");
  json.String(error.what);
  json.Key("reason");
  json.String(error.reason);
  json.Key("exit_code");
  json.Integer(error.exit_code);
  json.EndObject();
}

// A whole document that says only what failed: {"schema":1,"error":{...}}.
inline void WriteJsonError(std::FILE* out, const JsonErrorFields& error) {
  JsonWriter json(out);
  BeginJsonDocument(json);
  json.Key("error");
  WriteErrorObject(json, error);
  json.EndObject();
  json.Finish();
}

}  // namespace tavrin::tool
