#include "os/file_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/command_line.h"
#include "format/recognise.h"
#include "format/record_walk.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder under the system's temporary folder, removed with its contents.
class temp_dir {
 public:
  temp_dir() {
    // mkdtemp overwrites the X characters in place, so it needs a writable buffer rather than a
    // constant string.
    std::string tmpl = (fs::temp_directory_path() / "kvt-search-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~temp_dir() { fs::remove_all(path_); }
  // The stream is a temporary that closes at the end of its statement, so the content is in the
  // file before the path is returned. Binary mode keeps CR LF and zero bytes as given.
  std::string file(const std::string& name, const std::string& content = "x") const {
    const std::string p = path_ + "/" + name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The length is explicit because the zero byte inside would otherwise end the string after 8 of
// its 10 bytes.
const std::string kBinary = std::string("\x80STReRAZ\0\x01", 10);

}  // namespace

TEST(FileSearch, DosMatch) {
  struct row {
    const char* pattern;
    const char* name;
    bool match;
  };
  // Case is ignored, and "*.*" and "FLIGHT.*" also match a name without a dot. A "?" needs one
  // character, so "1995071?.KVT" rejects "1995071.KVT".
  const row rows[] = {
      {"*.KVT", "19950715.KVT", true},
      {"*.KVT", "19950715.kvt", true},
      {"*.kvt", "A.KvT", true},
      {"*.KVT", "19950715.KVTX", false},
      {"*.KVT", "A.B.KVT", true},
      {"1995071?.KVT", "19950715.KVT", true},
      {"1995071?.KVT", "1995071.KVT", false},
      {"*", "FLIGHT", true},
      {"*.*", "FLIGHT", true},
      {"FLIGHT.*", "FLIGHT", true},
      {"*.*", "A.KVT", true},
      {"A*B*C", "AXXBYYC", true},
      {"A*B*C", "AXXBYY", false},
      {"", "", true},
      {"?", "", false},
      {"**.IGC", "X.IGC", true},
  };
  for (const row& r : rows)
    EXPECT_EQ(dos_match(r.pattern, r.name), r.match) << r.pattern << " " << r.name;
}

TEST(FileSearch, PathsAndStems) {
  // The folder part keeps its final slash, so dir followed by name gives the path again.
  EXPECT_EQ(split_path("flights/sub/*.KVT").dir, "flights/sub/");
  EXPECT_EQ(split_path("flights/sub/*.KVT").name, "*.KVT");
  EXPECT_EQ(split_path("*.KVT").dir, "");
  EXPECT_EQ(split_path("/x").dir, "/");
  EXPECT_EQ(name_stem("19950715.WUZ"), "19950715");
  EXPECT_EQ(name_stem("FLIGHT"), "FLIGHT");
  // The stem ends at the first dot, not the last.
  EXPECT_EQ(name_stem("A.B.KVT"), "A");
}

TEST(FileSearch, FindsRegularVisibleFilesInNameOrder) {
  temp_dir d;
  d.file("b.kvt");
  d.file("A.KVT");
  d.file("C.KVT");
  d.file(".hidden.KVT");
  d.file("D.IGC");
  // The name fits the pattern, but a folder must not be reported.
  fs::create_directory(d.path() + "/DIR.KVT");
  fs::create_symlink(d.path() + "/C.KVT", d.path() + "/E.KVT");  // found: a regular file
  // Names come back without their folder, in byte order: capitals sort before small letters, which
  // puts b.kvt last.
  EXPECT_EQ(find_files(d.path() + "/*.KVT"),
            (std::vector<std::string>{"A.KVT", "C.KVT", "E.KVT", "b.kvt"}));
  EXPECT_TRUE(find_files(d.path() + "/*.PMW").empty());
  EXPECT_TRUE(find_files(d.path() + "/missing/*").empty());
}

TEST(FileSearch, RecognisesFilesByContent) {
  temp_dir d;
  struct row {
    std::string content;
    uint8_t type;
  };
  const row rows[] = {{kBinary, FILE_TYPE_BINARY},
                      {std::string("\x00STReRAZ", 8), FILE_TYPE_BINARY},
                      // A file shorter than 8 bytes lacks the magic.
                      {std::string("\x00STReRA", 7), FILE_TYPE_NONE},
                      {"AKVT00123FLIGHT:1\r\n", FILE_TYPE_IGC},
                      {"APMW", FILE_TYPE_IGC},
                      {"APMWxxxx", FILE_TYPE_IGC},
                      {"AWUZ1", FILE_TYPE_IGC},
                      {"AXYZ", FILE_TYPE_NONE},
                      {"AXYZxxxx", FILE_TYPE_NONE},
                      {"akvt", FILE_TYPE_NONE},
                      {"STReRAZ", FILE_TYPE_NONE},
                      {"", FILE_TYPE_NONE}};
  int i = 0;
  for (const row& r : rows) {
    const std::string p = d.file("f" + std::to_string(i++), r.content);
    // The counter has already moved on here, so a failure in the first row is reported as 1.
    EXPECT_EQ(recognise_file(p.c_str()), r.type) << i;
    // The same bytes in memory; only the given count is looked at.
    const std::string padded = r.content + "Z";
    // For the 7-byte row the added Z completes the magic, so reading one byte past the count would
    // give FILE_TYPE_BINARY.
    EXPECT_EQ(recognise_bytes(reinterpret_cast<const uint8_t*>(padded.data()), r.content.size()),
              r.type)
        << i;
  }
  // A missing file and a folder both give the plain "none" type.
  EXPECT_EQ(recognise_file((d.path() + "/none").c_str()), FILE_TYPE_NONE);
  EXPECT_EQ(recognise_file(d.path().c_str()), FILE_TYPE_NONE);
}

// Another maker's IGC file: an A line first and an H line after it; the maker's code is what
// follows the A, up to three characters, as found.
TEST(FileSearch, RecognisesOtherMakersIgcFiles) {
  struct row {
    std::string content;
    const char* maker;  // nullptr: not an IGC file
  } const rows[] = {
      {"AXCT2ed99101\r\nHFDTE010124\r\n", "XCT"},
      {"AXSR\nHFDTE010124\n", "XSR"},
      {"AXX\rHFDTE010124\r", "XX"},
      {"AXCT8048f6\r\nLXCT comment\r\nHFDTE010124\r\n", "XCT"},  // an H line, not second
      {"A\r\nH", ""},
      {"AXCT2ed99101\r\nBxxxx\r\n", nullptr},  // no H line
      {"AXCT2ed99101 HFDTE", nullptr},         // the A line never ends
      {"HFDTE010124\r\nAXCT\r\n", nullptr},    // not an A line first
      {"", nullptr},
  };
  for (const row& r : rows) {
    std::string maker = "unchanged";
    const bool igc =
        foreign_igc(reinterpret_cast<const uint8_t*>(r.content.data()), r.content.size(), &maker);
    EXPECT_EQ(igc, r.maker != nullptr) << r.content;
    if (r.maker) {
      EXPECT_EQ(maker, r.maker) << r.content;
    }
  }
}

TEST(FileSearch, LastArgumentIsTheTextFileUnlessItIsAFlightFile) {
  temp_dir d;
  const std::string kvt = d.file("A.KVT", kBinary);
  const std::string igc = d.file("A.IGC", "AKVT00123FLIGHT:1\r\n");
  const std::string log = d.file("LOG.TXT", "old messages");
  struct row {
    std::vector<std::string> args;
    std::vector<std::string> patterns;
    std::string text_file;
  };
  const row rows[] = {
      {{"*.KVT"}, {"*.KVT"}, ""},
      {{"*.KVT", "LOG.TXT"}, {"*.KVT"}, "LOG.TXT"},
      {{kvt, igc}, {kvt, igc}, ""},  // shell-expanded: both are flight files
      {{kvt, log}, {kvt}, log},
      {{kvt, kvt, d.path() + "/NEW.TXT"}, {kvt, kvt}, d.path() + "/NEW.TXT"},
      {{log}, {log}, ""},  // a single argument is always the pattern
      {{"igc/*.IGC", "signed/*.KVT"}, {"igc/*.IGC", "signed/*.KVT"}, ""},  // never a pattern
      {{kvt, "LOG?.TXT"}, {kvt, "LOG?.TXT"}, ""},
      {{kvt, d.path()}, {kvt, d.path()}, ""},  // a folder is a pattern
      // Switches anywhere before "--"; after it every argument is a name, and the message
      // file comes from those after it alone.
      {{"--why", kvt, "--json", "LOG.TXT"}, {kvt}, "LOG.TXT"},
      {{"--why", "--", "LOG.TXT"}, {"LOG.TXT"}, ""},
      {{kvt, "--", "LOG.TXT"}, {kvt, "LOG.TXT"}, ""},
      {{"--", "--why", "-LOG.TXT"}, {"--why"}, "-LOG.TXT"},
      {{"--", kvt, "--", "LOG.TXT"}, {kvt, "--"}, "LOG.TXT"},
      {{"--"}, {}, ""},
  };
  for (const row& r : rows) {
    const command_args a = split_arguments(r.args, {"--why", "--json"});
    EXPECT_EQ(a.patterns, r.patterns);
    EXPECT_EQ(a.has_text_file, !r.text_file.empty());
    EXPECT_EQ(a.text_file, r.text_file);
    EXPECT_EQ(a.has("--why"), r.args.size() > 1 && r.args[0] == "--why");
  }
}

// A folder given as a pattern stands for every file in it, with the separator the pattern
// uses; other patterns are themselves.
TEST(FileSearch, AFolderStandsForEveryFileInIt) {
  temp_dir d;
  d.file("A.KVT");
  std::filesystem::create_directory(d.path() + "/sub");
  const std::string& p = d.path();
  struct row {
    std::string pattern, search;
  } const rows[] = {
      {p, p + "/*"},
      {p + "/", p + "/*"},
      {p + "//", p + "//*"},
      {p + "/sub", p + "/sub/*"},
      {p + "/A.KVT", p + "/A.KVT"},
      {p + "/missing", p + "/missing"},
      {p + "/s?b", p + "/s?b"},
      {"", ""},
  };
  for (const row& r : rows) EXPECT_EQ(search_pattern(r.pattern), r.search) << r.pattern;
  EXPECT_EQ(find_files(search_pattern(p)), std::vector<std::string>{"A.KVT"});
}
