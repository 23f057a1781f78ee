// SPDX-License-Identifier: MIT
// The walk asked to stop once the model is loaded writes no node and exports no image,
// and fails with the reason "interrupted".
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/process/cancellation.h"
#include "platform/text/utf.h"
#include "platform/thread/thread_budget.h"
#include "skpimport/converter.h"
#include "tests/support/convert_fixture.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

TEST(InterruptedWalk, StopsBeforeTheFirstNode) {
  const fs::path house = fs::path(TAVRIN3D_SOURCE_DIR) / "examples" / "house.dae";
  ScopedTmpDir tmp;
  for (const bool raised : {false, true}) {
    SCOPED_TRACE(raised ? "raised once loaded" : "not raised");
    std::atomic<bool> stop{false};
    skpimport::CSkpConverter converter(platform::ThreadBudget::Share(2));
    skpimport::CSkpConverter::Target target;
    const fs::path out = tmp.path() / (raised ? "raised" : "kept");
    fs::create_directories(out);
    target.scene_path = platform::FromUtf8Lenient((out / "house.mod").string());
    target.texture_folder = platform::FromUtf8Lenient((out / "Texture").string());
    target.cancel = platform::Cancellation(&stop);
    target.check_room = [&](std::uint64_t, std::string*) {
      stop = raised;
      return true;
    };
    const bool converted =
        converter.Convert(platform::FromUtf8Lenient(house.string()), u"house.dae", target);
    // The house's two images, exported by the walk that goes on.
    EXPECT_EQ(converter.Statistics().textures_exported, raised ? 0u : 2u);
    EXPECT_EQ(converted, !raised) << converter.FailureReason();
    EXPECT_EQ(converter.FailureReason(), raised ? "interrupted" : "");
  }
}

}  // namespace
}  // namespace tavrin::testing
