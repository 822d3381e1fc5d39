#include "data/naming.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "data/logbook.h"

namespace {

void set_record(int index, const char* date, const char* type, unsigned serial, unsigned flight) {
  uint8_t* r = faidata[index];
  std::memset(r, 0, dirrec::kSize);
  std::memcpy(r + dirrec::kDate, date, strnlen(date, 9));
  std::memcpy(r + dirrec::kType, type, std::strlen(type));
  r[dirrec::kSerial] = static_cast<uint8_t>(serial >> 8);
  r[dirrec::kSerial + 1] = static_cast<uint8_t>(serial);
  r[dirrec::kFlightOfDay] = static_cast<uint8_t>(flight >> 8);
  r[dirrec::kFlightOfDay + 1] = static_cast<uint8_t>(flight);
}

struct Settings {
  Settings(const char* name, const char* folder, uint8_t over) {
    std::snprintf(settings.download_name, sizeof settings.download_name, "%s", name);
    std::snprintf(settings.download_path, sizeof settings.download_path, "%s", folder);
    settings.overwrite = over;
  }
  ~Settings() { settings = {}; }
};

std::string name_of(int index) {
  char path[kPathSize], name[kNameSize];
  name_logger(index, path, name);
  EXPECT_EQ(std::string(path).substr(std::strlen(path) - std::strlen(name)), name);
  return path;
}

TEST(Naming, ShortNamesFromTheRecord) {
  struct Case {
    const char* date;
    const char* type;
    unsigned serial, flight;
    const char* name;
  } cases[] = {
      {"25.05.98", "KVT GPS", 1234, 1, "85PK0YA1.KVT"},
      {"25.05.98", "", 1234, 1, "85PK0YA1.KVT"},
      {"25.05.98", "ORBET", 1234, 1, "85PP0YA1.PMW"},
      {"25.05.98", "orbet 2", 1234, 1, "85PP0YA1.PMW"},
      {"25.05.98", "ORBE", 1234, 1, "85PK0YA1.KVT"},
      {"25.05.98", "Wuz-1", 1234, 1, "85PW0YA1.WUZ"},
      {"01.12.00", "KVT", 46655, 35, "0C1KZZZZ.KVT"},
      {"31.10.09", "KVT", 0, 0, "9AVK0000.KVT"},
      // Malformed recorder text: values past the digit table give '_', nothing else leaks.
      {"99.77.5/", "KVT", 46656, 36, "5__K_00_.KVT"},
      {"../../et", "KVT", 1, 2, "000K0012.KVT"},
      {"25.05.1998", "KVT", 1, 1, "95PK0011.KVT"},  // the year ends with the field: 199
      {"289.261.98", "KVT", 1, 1, "10XK0011.KVT"},  // day 289 taken as 8-bit 33; month "."
  };
  for (const auto& c : cases) {
    set_record(0, c.date, c.type, c.serial, c.flight);
    EXPECT_EQ(name_of(0), c.name) << c.date << " " << c.type;
  }
}

TEST(Naming, UserNamesAndFolders) {
  for (int i = 0; i < 13; ++i) set_record(i, "25.05.98", "KVT", 1234, 1);
  for (int i : {99, 100, 1000, 1023}) set_record(i, "25.05.98", "KVT", 1234, 1);
  set_record(5, "25.05.98", "orbet", 1234, 1);
  struct Case {
    const char* name;
    const char* folder;
    int index;
    const char* path;
  } cases[] = {
      {"GLIDER", "", 0, "GLIDER.KVT"},
      {"GLIDER", "", 3, "GLIDER-3.KVT"},
      {"LONGNAME", "", 12, "LONGN-12.KVT"},
      {"LONGNAME", "", 9, "LONGNA-9.KVT"},
      {"LONGNAME", "", 99, "LONGN-99.KVT"},  // the number takes what the name gives up
      {"LONGNAME", "", 100, "LONG-100.KVT"},
      {"LONGNAME", "", 1023, "LON-1023.KVT"},
      {"GLIDER", "", 5, "GLIDER-5.PMW"},
      {"", "/tmp/flights", 0, "/tmp/flights/85PK0YA1.KVT"},
      {"", "/tmp/flights/", 0, "/tmp/flights/85PK0YA1.KVT"},
      {"A", "rel", 1, "rel/A-1.KVT"},
  };
  for (const auto& c : cases) {
    Settings s(c.name, c.folder, 0);
    EXPECT_EQ(name_of(c.index), c.path) << c.name << " " << c.folder << " " << c.index;
  }
}

TEST(Naming, ExistingFileBlocksUnlessOverwrite) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kvt-naming-" + std::to_string(::getpid()));
  fs::create_directories(dir / "FOLDER.KVT");
  set_record(0, "25.05.98", "KVT", 1234, 1);
  set_record(1, "25.05.98", "KVT", 1234, 2);
  std::FILE* f = std::fopen((dir / "85PK0YA1.KVT").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  char path[kPathSize], name[kNameSize];
  {
    Settings s("", dir.c_str(), 0);
    EXPECT_EQ(name_logger(0, path, name), 0);
    EXPECT_EQ(name_logger(1, path, name), 1);
  }
  {
    Settings s("", dir.c_str(), 1);
    EXPECT_EQ(name_logger(0, path, name), 1);
  }
  {
    // A folder of that name is no flight file.
    Settings s("FOLDER", dir.c_str(), 0);
    EXPECT_EQ(name_logger(0, path, name), 1);
  }
  fs::remove_all(dir);
}

}  // namespace
