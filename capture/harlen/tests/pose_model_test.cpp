/*
 * Checks how a model is named, located and verified before its bytes are used. A lookup by exact
 * name gives a spec, the spec gives a file path inside a directory, and the verified read returns
 * the bytes only if their size and SHA-256 match that spec. A JSON address file can replace an
 * entry's address, digest and size; the result is a separate list that is searched in the same
 * way. Tests that need files write them into a temporary directory of their own and build small
 * specs, so no real model is needed.
 */
#include "harlen/pose/model.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "brivane/testing/files.hpp"

namespace {

using namespace harlen::pose::model;
using brivane::testing::TempDir;
using brivane::testing::write_text;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Starts from a copy of a real detector entry and replaces the name, size and digest so that they
// describe the given content. The remaining fields stay the detector's, and the file is looked for
// as small.onnx.
ModelSpec small_spec(std::string_view content) {
  ModelSpec model_spec = *find("yolox-nano");
  model_spec.name = "small";
  model_spec.size = content.size();
  model_spec.sha256 = sha256_hex(bytes_of(content));
  return model_spec;
}

TEST(PoseModelTable, HoldsTheFourEntriesWithTheirSizesInputsAndKinds) {
  struct Row {
    std::string_view name;
    std::uint64_t size;
    InputSize input;
    bool pose;
    bool archive;
  };
  const Row rows[] = {
      {"rtmpose-s-halpe26", 22'793'379, {192, 256}, true, true},
      {"rtmpose-m-halpe26", 55'685'444, {192, 256}, true, true},
      {"yolox-nano", 3'659'407, {416, 416}, false, false},
      {"yolox-tiny", 20'219'662, {416, 416}, false, false},
  };
  // Together with the four distinct names found below, this count rules out an extra entry that no
  // row checks.
  ASSERT_EQ(table().size(), 4u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto model_spec = find(row.name);
    ASSERT_TRUE(model_spec);
    EXPECT_EQ(model_spec->size, row.size);
    EXPECT_EQ(model_spec->input, row.input);
    // The pose models are members of an archive; the detectors have no member path.
    EXPECT_EQ(model_spec->archive_member.has_value(), row.archive);
    // The local name comes from the entry's own name, even for an archive member whose path ends
    // in end2end.onnx.
    EXPECT_EQ(model_spec->file_name(), std::string(row.name) + ".onnx");
    EXPECT_EQ(model_spec->path_in("/m"), std::filesystem::path("/m") / (std::string(row.name) + ".onnx"));
    // The two kinds exclude each other: in each row one of the two calls succeeds and the other
    // fails with a message naming the model.
    if (row.pose) {
      EXPECT_EQ(skeleton(*model_spec), SkeletonId::Halpe26);
      EXPECT_EQ(expect_detector(*model_spec).error().message(), "model `" + std::string(row.name) + "`: not a person detector");
    } else {
      EXPECT_TRUE(expect_detector(*model_spec));
      EXPECT_EQ(skeleton(*model_spec).error().message(), "model `" + std::string(row.name) + "`: not a pose model");
    }
  }
  EXPECT_EQ(find("rtmpose-m-halpe26")->archive_member,
            "20230831/rtmpose_onnx/rtmpose-m_simcc-body7_pt-body7-halpe26_700e-256x192-4d3e73dd_20230605/end2end.onnx");
  // Names match exactly: a different case or an added file extension finds nothing.
  EXPECT_FALSE(find("YOLOX-tiny"));
  EXPECT_FALSE(find("yolox-tiny.onnx"));
}

TEST(PoseModelDigest, HexAndComparison) {
  // The digest of abc is a published SHA-256 test value, so this checks the hash itself and not
  // merely that it agrees with itself.
  EXPECT_EQ(sha256_hex(bytes_of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::array<std::uint8_t, 32> d{};
  d[0] = 0x0f;
  d[31] = 0xa0;
  // Each byte gives two digits, so 0x0f keeps its leading zero and the whole is 2 + 60 + 2 = 64
  // digits long.
  EXPECT_EQ(hex(d), "0f" + std::string(60, '0') + "a0");
  // Letter case is ignored, but a prefix is not a match, and characters other than letters must be
  // equal.
  EXPECT_TRUE(same_digest("ABCdef", "abcDEF"));
  EXPECT_FALSE(same_digest("abc", "abcd"));
  EXPECT_FALSE(same_digest("ab-", "ab_"));
}

TEST(PoseModelVerify, ReadsOnlyTheExpectedFile) {
  TempDir dir("pose-model");
  const std::string content = "onnx model bytes";
  auto model_spec = small_spec(content);
  const auto shown = model_spec.path_in(dir.path()).string();

  auto missing = read_verified(model_spec, dir.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), harlen::Error::Kind::Model);
  // Only the start is compared, because the reason after the path is not fixed here.
  EXPECT_TRUE(missing.error().message().starts_with("model `small`: " + shown + ": ")) << missing.error().message();

  // Dropping one character leaves 15 bytes of 16. The digest is wrong too, yet the message reports
  // the size, so a file of the wrong length is described by its length.
  write_text(model_spec.path_in(dir.path()), content.substr(1));
  EXPECT_EQ(read_verified(model_spec, dir.path()).error().message(),
            "model `small`: " + shown + " is 15 bytes, expected 16");

  // Same length as the expected content, so the size check passes and only the digest can tell the
  // two apart.
  const std::string other = "ONNX model bytes";
  write_text(model_spec.path_in(dir.path()), other);
  EXPECT_EQ(read_verified(model_spec, dir.path()).error().message(),
            "model `small`: SHA-256 mismatch: expected " + model_spec.sha256 + ", the file has " +
                sha256_hex(bytes_of(other)) + " (16 bytes)");

  write_text(model_spec.path_in(dir.path()), content);
  EXPECT_EQ(read_verified(model_spec, dir.path()), bytes_of(content));
  // The cast to unsigned char matters because toupper is undefined for negative char values. The
  // spec is changed in place while the file stays as it is, so only the digest's spelling differs.
  for (auto& c : model_spec.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(read_verified(model_spec, dir.path())) << "an upper-case digest in the table matches";
}

TEST(PoseModelAddresses, FillTheTableByNameAndRefuseWhatTheyCannotMean) {
  TempDir dir("pose-addr");
  const std::string digest(64, 'a');
  write_text(dir / "good.json", R"({"yolox-tiny": {"url": "https://example.test/t.onnx", "sha256": ")" + digest + R"("}})");
  auto read = read_addresses(dir / "good.json");
  ASSERT_TRUE(read) << read.error().message();
  const auto entries = table_with(*read);
  EXPECT_EQ(find_in(entries, "yolox-tiny")->url, "https://example.test/t.onnx");
  EXPECT_EQ(find_in(entries, "yolox-tiny")->sha256, digest);
  EXPECT_EQ(find_in(entries, "yolox-nano")->url, "");
  // The address file gave no size for this entry, so the one from the built-in table stays.
  EXPECT_EQ(find_in(entries, "yolox-tiny")->size, 20'219'662u);

  // An address with its own size describes other bytes than the published
  // file: a file of that size and digest is the verified one.
  const std::string content = "a detector of another size";
  write_text(dir / "sized.json", R"({"yolox-tiny": {"url": "https://example.test/t.onnx", "sha256": ")" +
                                     sha256_hex(bytes_of(content)) + R"(", "size": )" +
                                     std::to_string(content.size()) + "}}");
  auto sized = read_addresses(dir / "sized.json");
  ASSERT_TRUE(sized) << sized.error().message();
  const auto sized_entries = table_with(*sized);
  const auto tiny = *find_in(sized_entries, "yolox-tiny");
  // A size in the address file replaces the table's 20219662, here with 26. Without that, the read
  // below would refuse the short file for its length before looking at its digest.
  EXPECT_EQ(tiny.size, content.size());
  // Entries the address file does not name keep their own size.
  EXPECT_EQ(find_in(sized_entries, "yolox-nano")->size, find_in(entries, "yolox-nano")->size);
  write_text(tiny.path_in(dir.path()), content);
  EXPECT_EQ(read_verified(tiny, dir.path()), bytes_of(content));

  struct Case {
    std::string text;
    std::string contains;
  };
  // Each text breaks one rule, and its fragment shows which check must refuse it. A size of -4
  // already fails as a number, while 18446744073709551615, the largest 64-bit count, is read and
  // then refused by the limit. 536870913 is one byte past that limit of 536870912. The last text
  // is cut off JSON, whose error has to name the file.
  const Case cases[] = {
      {R"({"yolox-huge": {"url": "https://x/", "sha256": ")" + digest + R"("}})", "no model `yolox-huge`"},
      {R"({"yolox-tiny": {"url": "https://x/", "sha256": "abc"}})", "not 64 hexadecimal digits"},
      {R"({"yolox-tiny": {"url": "https://x/"}})", "sha256"},
      {R"({"yolox-tiny": {"url": "https://x/", "sha256": ")" + digest + R"(", "size": 0}})", "size of `yolox-tiny` is 0"},
      {R"({"yolox-tiny": {"url": "https://x/", "sha256": ")" + digest + R"(", "size": -4}})", "expected u64"},
      // More than a download may hold, up to the largest count.
      {R"({"yolox-tiny": {"url": "https://x/", "sha256": ")" + digest + R"(", "size": 536870913}})",
       "size of `yolox-tiny` is above 536870912 bytes"},
      {R"({"yolox-tiny": {"url": "https://x/", "sha256": ")" + digest + R"(", "size": 18446744073709551615}})",
       "size of `yolox-tiny` is above 536870912 bytes"},
      {R"({"yolox-tiny": )", "good.json"},
  };
  for (const auto& c : cases) {
    write_text(dir / "good.json", c.text);
    auto bad = read_addresses(dir / "good.json");
    ASSERT_FALSE(bad) << c.text;
    EXPECT_NE(bad.error().message().find(c.contains), std::string::npos) << bad.error().message();
  }
  // A file that does not exist is an input error of kind Io, unlike a missing model file, which is
  // of kind Model.
  EXPECT_EQ(read_addresses(dir / "none.json").error().kind(), harlen::Error::Kind::Io);

  // What is no regular file is refused at once, unread: a folder, a link to
  // one, a FIFO that no one writes (never waited on).
  std::filesystem::create_directory(dir / "folder.json");
  std::filesystem::create_directory_symlink(dir / "folder.json", dir / "link.json");
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that simply
  // opened the path would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  for (const char* name : {"folder.json", "link.json", "fifo.json"}) {
    auto bad = read_addresses(dir / name);
    ASSERT_FALSE(bad) << name;
    EXPECT_EQ(bad.error().kind(), harlen::Error::Kind::Io) << name;
    // The message must name the path as it was asked for: for the link that is link.json, not the
    // folder it leads to.
    EXPECT_NE(bad.error().message().find(name), std::string::npos) << bad.error().message();
  }
}

}  // namespace
