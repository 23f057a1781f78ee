// SPDX-License-Identifier: MIT
// The batch page: one file with its style and script inside, so that it opens from any
// folder, offline. The table sorts by a click on a column's head, or by #sort=COLUMN in
// the page's address (a link to a sorted view); each converted model shows its preview.
#include <cinttypes>
#include <cstdio>

#include "tools/tavrin3d/report/batch_report.h"

namespace tavrin::tool {
namespace {

std::string Html(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A path as a URL reference: every byte but the unreserved ones and '/' percent-encoded, so
// that '#', '?', '%' and spaces in names stay part of the name.
std::string UrlPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || c == '-' || c == '_' || c == '.' ||
                       c == '~' || c == '/';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// The picture's address from the page: relative when it lies under the page's folder (the
// page and the output folders can move together), else an absolute file address.
std::string PreviewAddress(const std::string& preview, const std::string& page_folder) {
  std::string folder = page_folder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (!folder.empty() && preview.compare(0, folder.size(), folder) == 0)
    return UrlPath(preview.substr(folder.size()));
  return preview[0] == '/' ? "file://" + UrlPath(preview) : UrlPath(preview);
}

std::string Number(std::int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64, value);
  return text;
}

std::string Row(std::size_t index, const ModelResult& model, const std::string& page_folder) {
  const bool figures = model.status != "failed" && model.has_figures;
  auto cell = [&](std::int64_t value) {
    return figures ? "<td class=n>" + Number(value) + "</td>" : std::string("<td class=n></td>");
  };
  std::string row = "<tr class=\"" + Html(model.status) + "\"><td class=n>" +
                    Number(static_cast<std::int64_t>(index + 1)) + "</td><td>" + Html(model.model) +
                    "</td><td>" + Html(model.status) + "</td>";
  row += cell(model.faces) + cell(model.triangles) + cell(model.textures_exported);
  char seconds[32] = "";
  if (model.seconds > 0) std::snprintf(seconds, sizeof seconds, "%.3f", model.seconds);
  row += "<td class=n>" + std::string(seconds) + "</td>";
  row += "<td class=n>" + Number(static_cast<std::int64_t>(model.warnings.size())) + "</td><td>";
  if (!model.reason.empty()) row += "<p class=reason>" + Html(model.reason) + "</p>";
  if (!model.warnings.empty()) {
    row += "<details><summary>warnings</summary><ul>";
    for (const std::string& warning : model.warnings) row += "<li>" + Html(warning) + "</li>";
    row += "</ul></details>";
  }
  row += "</td><td>";
  if (!model.preview.empty())
    row += "<a href=\"" + Html(PreviewAddress(model.preview, page_folder)) + "\"><img src=\"" +
           Html(PreviewAddress(model.preview, page_folder)) + "\" alt=\"preview\"></a>";
  return row + "</td></tr>\n";
}

constexpr char kHead[] = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<title>tavrin3d batch report</title>
<style>
body { font: 14px sans-serif; margin: 1.5em; color: #222; }
table { border-collapse: collapse; }
th, td { border-bottom: 1px solid #ddd; padding: 4px 8px; text-align: left; vertical-align: top; }
th { cursor: pointer; background: #f3f3f3; position: sticky; top: 0; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
tr.failed td { background: #fde8e8; }
tr.skipped td { color: #666; }
img { width: 160px; height: 120px; object-fit: contain; background: #fafafa; }
.reason { color: #a00; margin: 0; }
</style></head><body>
)";

// Sorting: numbers as numbers, the rest as text; the address's #sort=KEY (or -KEY for
// descending) sorts on load. Pictures that do not load are counted in the footer.
constexpr char kScript[] = R"(<script>
(function () {
  const table = document.getElementById("models");
  const keys = Array.from(table.tHead.rows[0].cells).map(c => c.dataset.key);
  function sortBy(key, down) {
    const column = keys.indexOf(key);
    if (column < 0) return;
    const body = table.tBodies[0];
    const value = r => r.cells[column].textContent;
    const numeric = table.tHead.rows[0].cells[column].classList.contains("n");
    const rows = Array.from(body.rows);
    rows.sort((a, b) => {
      const x = value(a), y = value(b);
      const order = numeric ? (Number(x || -1) - Number(y || -1)) : x.localeCompare(y);
      return down ? -order : order;
    });
    rows.forEach(r => body.appendChild(r));
    table.dataset.sortedBy = (down ? "-" : "") + key;
  }
  table.tHead.addEventListener("click", e => {
    const key = e.target.dataset.key;
    if (key) sortBy(key, table.dataset.sortedBy === key);
  });
  const wanted = new URLSearchParams(location.hash.slice(1)).get("sort");
  if (wanted) sortBy(wanted.replace(/^-/, ""), wanted.startsWith("-"));
  window.addEventListener("load", () => {
    const pictures = Array.from(document.images);
    const shown = pictures.filter(p => p.complete && p.naturalWidth > 0).length;
    document.getElementById("pictures").textContent =
        shown + " of " + pictures.length + " previews shown";
  });
})();
</script>
)";

}  // namespace

std::string BatchPage(const BatchResults& results, const std::string& page_folder) {
  const BatchTotals totals = TotalsOf(results);
  std::string page = kHead;
  page += "<h1>Batch report</h1>\n<p id=summary>" +
          Number(static_cast<std::int64_t>(results.models.size())) +
          " models: " + Number(static_cast<std::int64_t>(totals.converted)) + " converted, " +
          Number(static_cast<std::int64_t>(totals.skipped)) + " up to date, " +
          Number(static_cast<std::int64_t>(totals.failed)) + " failed; " + Number(totals.faces) +
          " faces, " + Number(totals.triangles) + " triangles</p>\n";
  page +=
      "<table id=models><thead><tr><th class=n data-key=order>#</th>"
      "<th data-key=model>model</th><th data-key=status>status</th>"
      "<th class=n data-key=faces>faces</th><th class=n data-key=triangles>triangles</th>"
      "<th class=n data-key=textures>textures</th><th class=n data-key=seconds>seconds</th>"
      "<th class=n data-key=warnings>warnings</th><th data-key=notes>notes</th>"
      "<th data-key=preview>preview</th></tr></thead>\n<tbody>\n";
  for (std::size_t i = 0; i < results.models.size(); ++i)
    page += Row(i, results.models[i], page_folder);
  page += "</tbody></table>\n<p id=pictures></p>\n";
  return page + kScript + "</body></html>\n";
}

}  // namespace tavrin::tool
