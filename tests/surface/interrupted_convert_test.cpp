// SPDX-License-Identifier: MIT
// A conversion asked to stop fails with the reason "interrupted", wherever the request
// meets it, and leaves its output folder as the conversion before left it: nothing staged.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/process/cancellation.h"
#include "platform/text/utf.h"
#include "surface/conversion_report.h"
#include "surface/last_error.h"
#include "tests/support/convert_fixture.h"
#include "tests/support/output_fixture.h"

namespace tavrin::testing {
namespace {

// Raised to ask a running conversion to stop. The test hands its address to the conversion as a
// Cancellation, then sets it either before the call or from StopAtStep while the conversion runs.
// It is atomic because a conversion may use several threads.
std::atomic<bool> g_stop{false};
// The step at which StopAtStep raises the flag, compared by text. It is set before the handler is
// installed, and points at a string literal, so it stays valid throughout.
const char* g_stop_at = "";

void StopAtStep(const char* step) {
  if (std::string(step) == g_stop_at) g_stop = true;
}

TEST(InterruptedConvert, LeavesTheEarlierOutputAsItWas) {
  const fs::path house = fs::path(TAVRIN3D_SOURCE_DIR) / "examples" / "house.dae";
  const char* steps[] = {
      "",  // raised before the call
      "loading the model and writing the scene file",
      "writing the index file",
  };
  for (const char* step : steps) {
    for (const platform::ThreadBudget threads :
         {platform::ThreadBudget::Share(1), platform::ThreadBudget::WholeMachine()}) {
      SCOPED_TRACE(std::string("raised at '") + step + "' with " + std::to_string(threads.threads) +
                   " threads");
      ScopedTmpDir tmp;
      const std::u16string model = platform::FromUtf8Lenient(house.string());
      std::u16string folder;
      // This first conversion is given neither g_stop nor the handler, so a flag still raised from
      // the round before cannot stop it. Its output is the baseline.
      ASSERT_TRUE(surface::ConvertModel(model, surface::ConversionOptions(), &folder))
          << surface::LastError();
      const auto before = Snapshot(tmp.path() / "house.dae");
      ASSERT_TRUE(before.count("house.dae.mod") && before.count("Texture/brick.png"));

      surface::ConversionOptions options;
      options.threads = threads;
      options.cancel = platform::Cancellation(&g_stop);
      // Only the empty step raises the flag up front. For a named step this clears what the last
      // round left, so that the handler alone raises it.
      g_stop = *step == '\0';
      g_stop_at = step;
      surface::SetConversionStepHandler(StopAtStep);
      const bool converted = surface::ConvertModel(model, options, &folder);
      surface::SetConversionStepHandler(nullptr);
      EXPECT_FALSE(converted);
      EXPECT_EQ(surface::LastError(), "interrupted");
      EXPECT_EQ(Snapshot(tmp.path() / "house.dae"), before);
    }
  }
  g_stop = false;
}

}  // namespace
}  // namespace tavrin::testing
