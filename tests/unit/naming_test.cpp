#include "data/naming.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "data/logbook.h"
#include "testkit/flight_writer.h"

namespace {

// What the names are built under, and the logbook of the flights named.
data_settings settings;
logbook book;

void set_record(int index, const char* date, const char* type, unsigned serial, unsigned flight) {
  uint8_t* r = book.faidata[index];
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
  name_logger(settings, book.faidata[index], index, path, name);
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
  // The digits are base 36, A for 10 up to Z for 35: serial 1234 = 34 * 36 + 10 gives 0YA, and day
  // 25 gives P.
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
    EXPECT_EQ(name_logger(settings, book.faidata[0], 0, path, name), 0);
    EXPECT_EQ(name_logger(settings, book.faidata[1], 1, path, name), 1);
  }
  {
    Settings s("", dir.c_str(), 1);
    EXPECT_EQ(name_logger(settings, book.faidata[0], 0, path, name), 1);
  }
  {
    // A folder of that name is no flight file.
    Settings s("FOLDER", dir.c_str(), 0);
    EXPECT_EQ(name_logger(settings, book.faidata[0], 0, path, name), 1);
  }
  fs::remove_all(dir);
}

// A file at a flight's short name counts as that flight only by its content: the date,
// serial and flight number of its first records and its length. One held by another flight
// moves the name to the next flight-of-the-day character; a file that is no flight file is
// kept as before.
TEST(Naming, AFileIsTheFlightByItsContentAndOtherFlightsMoveTheName) {
  const std::string dir =
      std::filesystem::temp_directory_path() / ("kvt-naming-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Settings s("", dir.c_str(), 0);
  // A flight of 25.05.YY, serial 1234, flight 1 of the day, `data` bytes long.
  auto flight_file = [](uint16_t year, uint16_t serial, size_t data) {
    flight_writer w;
    w.start(1);
    w.date(25, 5, year);
    w.identity("KVT", serial);
    w.padding(data - w.stream().size());
    return w.file();  // with the decrypt table
  };
  auto put = [&](const char* name, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  set_record(0, "25.05.98", "KVT", 1234, 1);  // 1000 bytes at 8:0
  dirrec::put_span(book.faidata[0], 8, 0, 8, 1000);
  struct Case {
    const char* what;
    std::vector<uint8_t> at_first;  // the file at 85PK0YA1.KVT, empty for none
    name_state state;
    const char* name;
  } cases[] = {
      {"none", {}, name_state::free, "85PK0YA1.KVT"},
      {"this flight", flight_file(98, 1234, 1000), name_state::this_flight, "85PK0YA1.KVT"},
      {"without its table",
       [&] {
         auto f = flight_file(98, 1234, 1000);
         f.resize(1000);
         return f;
       }(),
       name_state::this_flight, "85PK0YA1.KVT"},
      {"ten years earlier", flight_file(88, 1234, 1000), name_state::free, "85PK0YA2.KVT"},
      {"another serial", flight_file(98, 1235, 1000), name_state::free, "85PK0YA2.KVT"},
      {"another length", flight_file(98, 1234, 999), name_state::free, "85PK0YA2.KVT"},
      {"no flight file",
       {'e', 'a', 'r', 'l', 'i', 'e', 'r'},
       name_state::other_file,
       "85PK0YA1.KVT"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (!c.at_first.empty()) put("85PK0YA1.KVT", c.at_first);
    char path[kPathSize], name[kNameSize];
    EXPECT_EQ(flight_name(settings, book.faidata[0], 0, path, name), c.state) << c.what;
    EXPECT_STREQ(name, c.name) << c.what;
  }
  // Two other flights hold 1 and 2: the third character; all of 1-9, A-Z held: the own name.
  put("85PK0YA1.KVT", flight_file(88, 1234, 1000));
  put("85PK0YA2.KVT", flight_file(78, 1234, 1000));
  EXPECT_EQ(name_of(0), dir + "/85PK0YA3.KVT");
  for (char c : std::string("3456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
    put((std::string("85PK0YA") + c + ".KVT").c_str(), flight_file(88, 1234, 1000));
  char path[kPathSize], name[kNameSize];
  EXPECT_EQ(flight_name(settings, book.faidata[0], 0, path, name), name_state::other_file);
  EXPECT_STREQ(name, "85PK0YA1.KVT");
  // A name this run wrote for another flight gives way as well.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  put("85PK0YA1.KVT", flight_file(98, 1234, 1000));
  taken_names names;
  names.add((dir + "/85PK0YA1.KVT").c_str(), 5);
  EXPECT_EQ(flight_name(settings, book.faidata[0], 0, path, name, &names), name_state::free);
  EXPECT_STREQ(name, "85PK0YA2.KVT");
  std::filesystem::remove_all(dir);
}

}  // namespace
