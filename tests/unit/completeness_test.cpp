// Completeness of the verifiers as a property: every flight that a recorder style of the test
// kit writes and signs passes, the binary file (B) and the IGC file converted from it in CR LF,
// LF and CR (A), with the binary verifier's registers and digested bytes. The styles come
// from seeds over every clock, start time, flight length, mask, key and record kind the test
// kit knows (testkit/recorder_style.h); the fuzz target recorder_style_fuzz draws them from its
// inputs instead.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "testkit/recorder_style.h"

namespace {

constexpr uint32_t kSeeds = 300;

TEST(Completeness, EveryGeneratedGenuineFlightVerifiesInBothForms) {
  std::map<std::string, int> covered;
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    const recorder_style style = style_from_seed(seed);
    const sample_options& o = style.flight;
    const bool rsa = o.style == signing_style::rsa;
    const bool after_midnight =
        o.start_time >= 86400 || static_cast<int64_t>(o.start_time) + o.duration_s >= 86400;
    ++covered[rsa ? (style.key < 0 ? "rsa built-in key" : "rsa ring key") : "crc"];
    if (after_midnight)
      ++covered[o.clock == recorder_clock::starts_again ? "clock starts again" : "clock counts on"];
    if (o.start_time >= 86400) ++covered["first fix on a later day"];
    if (o.duration_s > 86400) ++covered["longer than a day"];
    if (o.padding_and_unknown) ++covered["crc with padding and unknown records"];
    const std::string fault = completeness_fault(style);
    ASSERT_EQ(fault, "") << "seed " << seed << ": " << describe(style);
  }
  // The seeds reach every kind of style.
  for (const char* kind :
       {"rsa built-in key", "rsa ring key", "crc", "clock starts again", "clock counts on",
        "first fix on a later day", "longer than a day", "crc with padding and unknown records"})
    EXPECT_GE(covered[kind], 5) << kind;
}

}  // namespace
