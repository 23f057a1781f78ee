// SPDX-License-Identifier: MIT
// A load asked to stop stops with kInterrupted, from a COLLADA file and from a KMZ of
// several placemarks, on one thread and on several; not asked, the same files load.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "collada/loader.h"
#include "model/model.h"
#include "platform/process/cancellation.h"
#include "platform/text/utf.h"
#include "tests/support/collada_snippets.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_archive.h"

namespace tavrin::testing {
namespace {

using collada::LoadStatus;

// Two geometries, each placed by a node of its own.
std::string TwoSquares() {
  Dae dae;
  dae.geometries = Geometry("a", kSquare, 4, Triangles("a", "m", 2, "0 1 2 0 2 3")) +
                   Geometry("b", kSquare, 4, Triangles("b", "m", 2, "0 1 2 0 2 3"));
  dae.scene = "<node name=\"SketchUp\"><node name=\"A\">" + InstanceGeometry("a") +
              "</node><node name=\"B\">" + InstanceGeometry("b") + "</node></node>";
  return dae.Text();
}

// The links are paths within the archive. Passing the same one twice gives two placemarks that
// share a single file.
std::string Placemarks(const std::string& first, const std::string& second) {
  std::string kml = "<?xml version=\"1.0\"?><kml xmlns=\"http://earth.google.com/kml/2.1\">";
  for (const std::string& href : {first, second})
    kml += "<Placemark><Model><Link><href>" + href + "</href></Link></Model></Placemark>";
  return kml + "</kml>";
}

TEST(LoadInterrupt, AStopRequestedEndsTheLoadWithItsOwnStatus) {
  TempDir dir;
  const std::string dae = TwoSquares();
  // The archives differ in whether their two placemarks name separate files or the same one, so a
  // stop is tried on both ways of loading.
  const struct {
    const char* file;
    std::string bytes;
  } cases[] = {
      {"model.dae", dae},
      {"two.kmz", Zip(dir, {{"doc.kml", Placemarks("models/a.dae", "models/b.dae")},
                            {"models/a.dae", dae},
                            {"models/b.dae", dae}})},
      {"shared.kmz",
       Zip(dir, {{"doc.kml", Placemarks("models/a.dae", "models/a.dae")}, {"models/a.dae", dae}})},
  };
  for (const auto& c : cases) {
    const std::u16string path = dir.U16(c.file);
    WriteFileBytes(dir.path() / c.file, c.bytes);
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.file) + " on " + std::to_string(threads) + " threads");
      // The run without a request comes first and shows that the file loads with this number of
      // threads, so the later interruption cannot be put down to a bad file.
      for (const bool raised : {false, true}) {
        // The flag is set before the load and never changes, so this covers a stop already
        // requested at the start, not one arriving midway. It is declared ahead of the call
        // because the cancellation is given its address and it has to outlive the load.
        const std::atomic<bool> flag{raised};
        model::Model model;
        const collada::LoadResult result =
            collada::LoadModelFile(path, &model, threads, platform::Cancellation(&flag));
        if (!raised) {
          EXPECT_EQ(result.status, LoadStatus::kOk) << result.message;
          continue;
        }
        EXPECT_EQ(result.status, LoadStatus::kInterrupted) << result.message;
        // The message is the same for every file and thread count, with no file name or parser
        // error mixed in.
        EXPECT_EQ(result.message, "interrupted");
      }
    }
  }
}

}  // namespace
}  // namespace tavrin::testing
