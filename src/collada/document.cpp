// SPDX-License-Identifier: MIT
#include "collada/document.h"

#include <cstring>
#include <vector>

#include "collada/limits.h"
#include "collada/numbers.h"
#include "platform/text/utf.h"

namespace tavrin::collada {

// Keeps the state that mapping a document relies on: the first failure, a work budget, grouped
// warnings and the id index. Fail returns false and keeps the earliest error, so callers stop on
// the return value and the reason is read later. IndexIds has to run before references can be
// looked up. Find only reads and hands back a problem text, which Resolve records as the failure.
bool Document::Fail(LoadStatus status, std::string message) {
  if (error_.status == LoadStatus::kOk) error_ = {status, std::move(message)};
  return false;
}

bool Document::Spend(std::uint64_t work) {
  // Compared before subtracting because the unsigned budget would wrap. A refused charge takes
  // nothing: with 10 left, spending 12 fails and leaves 10.
  if (work <= work_left_) {
    work_left_ -= work;
    return true;
  }
  return FailWork();
}

bool Document::FailWork() {
  return Fail(LoadStatus::kLimitExceeded,
              "the document instances its geometry too often to be read in full");
}

namespace {

// A warning's kind: its text with every quoted part ('...' or "...") and every run of digits
// left out, so that one cause met at many nodes is one kind.
std::string WarningKindOf(std::string_view message) {
  // "Node 'Box12' has 3 faces" becomes "Node '' has # faces".
  std::string kind;
  char quote = 0;
  for (const char c : message) {
    // An apostrophe opens a quote as well; with no partner, the rest of the message is left out of
    // the kind.
    if (quote) {
      if (c == quote) {
        kind += quote;
        quote = 0;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      kind += c;
    } else if (c < '0' || c > '9' || kind.empty() || kind.back() != '#') {
      kind += c >= '0' && c <= '9' ? '#' : c;
    }
  }
  return kind;
}

}  // namespace

void Document::Warn(std::string message) {
  if (!warned_.insert(message).second) return;  // once per cause, not once per geometry
  auto& warnings = model_->warnings;
  std::string kind = WarningKindOf(message);
  if (const auto found = warning_kinds_.find(kind); found != warning_kinds_.end()) {
    WarningKind& known = found->second;
    // Rewrites the kind's line in place, which relies on earlier warnings not being removed or
    // moved. A kind already listed keeps counting after the list is full.
    warnings[known.at] =
        std::to_string(++known.count) + " warnings like this; the first: " + known.first;
    return;
  }
  if (warnings.size() < kMaxWarnings) {
    // The size is taken before the push, so it is the index the message is about to get.
    warning_kinds_.emplace(std::move(kind), WarningKind{warnings.size(), message, 1});
    warnings.push_back(std::move(message));
  } else if (warnings.size() == kMaxWarnings) {
    // This line takes the size past kMaxWarnings, so later new kinds match neither branch and the
    // notice appears once.
    warnings.push_back("further warnings left out");
  }
}

void Document::IndexIds(pugi::xml_node root) {
  pugi::xml_node node = root;
  while (node) {
    if (node.type() == pugi::node_element) {
      const pugi::xml_attribute id = node.attribute("id");
      // The keys are views of the XML's own text, so the parsed document must outlive the index.
      if (id) ids_.emplace(std::string_view(id.value()), node);  // the first of a duplicate id
      if (std::strcmp(node.name(), "triangles") == 0)
        declared_triangles_ += node.attribute("count").as_ullong();
    }
    if (pugi::xml_node child = node.first_child(); child && node.type() == pugi::node_element) {
      node = child;
      continue;
    }
    while (node && node != root && !node.next_sibling()) node = node.parent();
    // Having climbed back to root, the walk ends without visiting root's own siblings.
    if (!node || node == root) break;
    node = node.next_sibling();
  }
}

pugi::xml_node Document::FindId(std::string_view id) const {
  const auto it = ids_.find(id);
  return it == ids_.end() ? pugi::xml_node() : it->second;
}

pugi::xml_node Document::Find(const char* url, const char* element, const char* where,
                              std::string* problem) const {
  const std::string_view text = url ? url : "";
  // A lone '#' is refused here too, so the id looked up below is not empty.
  if (text.size() < 2 || text[0] != '#') {
    *problem = std::string(where) + ": reference '" + std::string(text) + "' is not a local '#id'";
    return {};
  }
  const pugi::xml_node node = FindId(text.substr(1));
  if (!node) {
    *problem = std::string(where) + ": reference '" + std::string(text) + "' names no element";
    return {};
  }
  if (std::string_view(node.name()) != element) {
    *problem = std::string(where) + ": reference '" + std::string(text) + "' names a <" +
               node.name() + ">, not a <" + element + ">";
    return {};
  }
  return node;
}

pugi::xml_node Document::Resolve(const char* url, const char* element, const char* where) {
  std::string problem;
  const pugi::xml_node node = Find(url, element, where, &problem);
  if (!node) Fail(LoadStatus::kParseError, std::move(problem));
  return node;
}

std::u16string ToName(const char* utf8) { return platform::FromUtf8Lenient(utf8 ? utf8 : ""); }

bool ParseFixedDoubles(pugi::xml_node element, double* out, std::size_t count) {
  // One buffer per thread: its capacity is reused between calls, and concurrent callers do not
  // share it.
  thread_local std::vector<double> values;
  values.clear();
  // A few numbers: not worth a thread.
  if (!ParseDoubles(element.child_value(), &values, 1) || values.size() != count) return false;
  // Reached only when the count matches, so a failure leaves out untouched.
  for (std::size_t i = 0; i < count; ++i) out[i] = values[i];
  return true;
}

}  // namespace tavrin::collada
