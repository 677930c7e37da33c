// The texts and progress rows of the body-tracking model dialog.
#include <gtest/gtest.h>

#include "brivane/ui/monitor/body_models.hpp"

namespace brivane::ui::body_models {
namespace {

using records::BodyTrackingModels;
using records::ModelFile;
using records::ModelFileProgress;

// A braced initializer list is evaluated left to right, so the path reads label before the next
// element moves it away. Swapping the two would build the path from a moved-from string. A file
// counts as missing unless the third argument says it is present.
ModelFile file(std::string label, std::uint64_t size, bool present = false) {
  return ModelFile{label + ".onnx", std::move(label), "models.example.org", size, present};
}

TEST(ModelsDialog, TheAskingTextsCountTheMissingFiles) {
  BodyTrackingModels m;
  m.dir = "/home/g/.local/share/brivane/models";
  m.files = {file("Pose model", 27'300'000), file("Detector", 5'000'000, true)};
  // The detector is present, so the pose model alone is counted. Its 27'300'000 bytes appear as 27
  // in the intro, which shows whole megabytes, and as 27.3 in the file's own row.
  AskTexts one = ask_texts(m);
  EXPECT_EQ(one.intro, "Body tracking needs this model, downloaded once (about 27 MB):");
  EXPECT_EQ(one.files, std::vector<std::string>{"\u2022  Pose model, 27.3 MB, from models.example.org"});
  EXPECT_EQ(one.kept, "They are kept in /home/g/.local/share/brivane/models.");

  m.files[1].present = false;  // 32.3 MB in all
  EXPECT_EQ(ask_texts(m).intro, "Body tracking needs these models, downloaded once (about 32 MB):");
  EXPECT_EQ(ask_texts(m).files.size(), 2u);
  // A half goes up even from an even number: 27.5 + 5.0 = 32.5 gives 33, where rounding half to
  // even would give 32.
  m.files[0].size = 27'500'000;  // 32.5 rounds up
  EXPECT_EQ(ask_texts(m).intro, "Body tracking needs these models, downloaded once (about 33 MB):");

  // An empty list is valid input and takes the plural wording with a size of 0.
  m.files.clear();
  AskTexts none = ask_texts(m);
  EXPECT_EQ(none.intro, "Body tracking needs these models, downloaded once (about 0 MB):");
  EXPECT_TRUE(none.files.empty());
}

// Without an address for a missing file no download can start: the texts
// say so and where to name one.
TEST(ModelsDialog, AMissingFileWithoutAnAddressOffersNoDownload) {
  BodyTrackingModels m;
  m.dir = "/home/g/.local/share/brivane/models";
  m.files = {file("Pose model", 55'700'000), file("Detector", 5'000'000)};
  EXPECT_TRUE(ask_texts(m).downloadable);
  // One missing file with an empty host is enough to rule out the download, although the other
  // still has its address. The size still covers both files (55.7 + 5.0 = 60.7, shown as 61), and
  // the row without a host ends after its size.
  m.files[1].host.clear();
  const AskTexts t = ask_texts(m);
  EXPECT_FALSE(t.downloadable);
  EXPECT_EQ(t.intro, "Body tracking needs these models (about 61 MB), but no download source is configured on the hub:");
  EXPECT_EQ(t.files, (std::vector<std::string>{"\u2022  Pose model, 55.7 MB, from models.example.org",
                                               "\u2022  Detector, 5.0 MB"}));
  EXPECT_EQ(t.kept,
            "Name where each file comes from in /home/g/.local/share/brivane/models/sources.json and start the hub "
            "again, or put the files in /home/g/.local/share/brivane/models.");
}

TEST(ModelsDialog, TheFailureNamesTheHubsReasonOrSaysThereWasNone) {
  BodyTrackingModels m;
  EXPECT_EQ(failure_reason(m), "No reason was given.");
  m.error = "checksum mismatch";
  EXPECT_EQ(failure_reason(m), "checksum mismatch");
}

TEST(ModelsDialog, ProgressRowsComeFromTheRunningDownloadElseFromTheMissingFiles) {
  BodyTrackingModels m;
  m.files = {file("Pose model", 27'300'000), file("Detector", 5'000'000, true)};
  // Not started: the missing files from zero, the first one's host.
  Progress p = progress(m);
  EXPECT_EQ(p.rows, (std::vector<ProgressRow>{{"Pose model", 0, 27'300'000}}));
  EXPECT_FALSE(p.overall);  // one row: no overall bar
  EXPECT_EQ(p.source, "models.example.org");

  m.files[1].present = false;
  p = progress(m);
  ASSERT_EQ(p.rows.size(), 2u);
  EXPECT_EQ(p.overall, (ProgressRow{"Overall", 0, 32'300'000}));

  m.files.clear();
  p = progress(m);
  EXPECT_TRUE(p.rows.empty());
  EXPECT_FALSE(p.overall);
  EXPECT_FALSE(p.source);

  // Running: the hub's own rows and totals; the host of the current file.
  records::ModelDownload d;
  d.files = {ModelFileProgress{"a", "Detector", "det.example.org", 5'000'000, 5'000'000},
             ModelFileProgress{"b", "Pose model", "pose.example.org", 1'000'000, 27'300'000}};
  // The index counts from zero, so 1 picks the second row, and its host becomes the source.
  d.current = 1;
  d.done = 6'000'000;
  d.total = 32'300'000;
  m.download = d;
  p = progress(m);
  EXPECT_EQ(p.rows, (std::vector<ProgressRow>{{"Detector", 5'000'000, 5'000'000}, {"Pose model", 1'000'000, 27'300'000}}));
  EXPECT_EQ(p.overall, (ProgressRow{"Overall", 6'000'000, 32'300'000}));
  EXPECT_EQ(p.source, "pose.example.org");
  // With two rows, index 2 is out of range. The source is then left unset instead of being read
  // from beyond the list.
  m.download->current = 2;  // past the end
  EXPECT_FALSE(progress(m).source);
}

TEST(ModelsDialog, BarsFillByShareCappedAtFullAndEmptyWithoutATotal) {
  const struct {
    ProgressRow row;
    float share;
    const char* amounts;
  } cases[] = {
      {{"", 0, 27'300'000}, 0.0f, "0.0 MB / 27.3 MB"},
      {{"", 10'000'000, 20'000'000}, 0.5f, "10.0 MB / 20.0 MB"},
      {{"", 30'000'000, 27'300'000}, 1.0f, "30.0 MB / 27.3 MB"},
      {{"", 0, 0}, 0.0f, "0.0 MB / 0.0 MB"},
      {{"", 5, 0}, 0.0f, "0.0 MB / 0.0 MB"},
  };
  for (const auto& c : cases) {
    // The share is done over total, so 10 of 20 gives 0.5. Having 30 of 27.3 would give about 1.1
    // and is held at 1, while the text still shows the real amounts. A total of zero gives 0, even
    // with 5 bytes done, so there is no division by zero.
    EXPECT_FLOAT_EQ(filled(c.row), c.share) << c.amounts;
    EXPECT_EQ(amounts(c.row), c.amounts);
  }
  EXPECT_EQ(mb(27'300'000), "27.3 MB");
  // The largest size is about 18446744073709.6 MB. Comparing the first eight digits keeps the test
  // independent of how the later ones are rounded.
  EXPECT_EQ(mb(UINT64_MAX).substr(0, 8), "18446744");
}

}  // namespace
}  // namespace brivane::ui::body_models
