// The logbook window and the windows it opens, driven through a scripted terminal: the
// fixture of their tests.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/filout.h"
#include "data/download_steps.h"
#include "data/logbook.h"
#include "data/logbook_window.h"
#include "data/naming.h"
#include "data/settings.h"
#include "link/protocol.h"
#include "screen/console.h"
#include "screen/se.h"
#include "screen/terminal.h"
#include "unit/data_records.h"
#include "unit/memory_line.h"

namespace window_test {

using Screen = std::vector<std::string>;  // 25 rows of 80 characters

// Keys come from a queue (0 = a poll that finds no key); before every key is handed out the
// screen is kept, so a test sees what the pilot saw when pressing it.
class ScriptedTerminal : public se::screen_terminal {
 public:
  std::deque<uint16_t> keys;
  std::vector<Screen> seen;
  std::vector<int> bar_cells;     // full blocks of the conversion bar at each screen update
  std::vector<int16_t> contexts;  // help context at each key

  std::string start_error;  // when set, the terminal cannot start

  bool start(std::string* error) override {
    *error = start_error;
    return start_error.empty();
  }
  void stop() override {}
  void draw(const con::screen_cell*, int, int, con::cursor_form) override {
    int n = 0;
    for (int x = 7; x < 7 + 34; ++x) n += con::at(x, 8).ch == 0xDB;
    bar_cells.push_back(n);
  }
  uint16_t poll_key(int wait_ms) override {
    if (keys.empty()) {
      if (wait_ms > 0) throw std::runtime_error("key wait with no keys left");
      return 0;
    }
    const uint16_t key = keys.front();
    keys.pop_front();
    if (key != 0) {
      contexts.push_back(se::help_context());
      Screen s;
      for (int y = 1; y <= con::kRows; ++y) s.push_back(con::row_text(y));
      seen.push_back(s);
    }
    return key;
  }
};

constexpr uint16_t kEsc = SE_KEY_ESC, kIns = SE_KEY_INS, kF2 = SE_KEY_F2, kF3 = SE_KEY_F3,
                   kDown = SE_KEY_DOWN, kUp = SE_KEY_UP, kSpace = ' ';

// Screen rows of the window: inner row 1 is screen row 3, the first table row screen row 5;
// the row marker starts at column 5 and the flight line at column 7.
inline std::string table_row(const Screen& s, int flight_row) {
  return s[size_t(4 + flight_row - 1)].substr(4, 72);
}

inline bool shows(const Screen& s, const std::string& text) {
  for (const auto& row : s)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

inline int screens_showing(const std::vector<Screen>& seen, const std::string& text) {
  int n = 0;
  for (const auto& s : seen) n += shows(s, text);
  return n;
}

class LogbookWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.toigc = 0;
    char dir[] = "/tmp/logbook_window_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    folder_ = dir;
    std::snprintf(settings.download_path, sizeof settings.download_path, "%s", dir);
    link_set_line(&line_);  // no recorder: nothing answers, and pauses take no time
    buffer_ = std::make_unique<uint8_t[]>(BLOCK_SIZE);
    block = buffer_.get();
    auto t = std::make_unique<ScriptedTerminal>();
    term_ = t.get();
    se::use_terminal(std::move(t));
  }
  void TearDown() override {
    // No window the program draws uses screen row 1, which a terminal of 24 rows leaves out.
    for (const Screen& seen : term_->seen) EXPECT_EQ(seen[0], std::string(80, ' '));
    SE_Restore();
    block = nullptr;
    link_set_line(nullptr);
    std::string cmd = "rm -rf '" + folder_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  // Adds a flight at the end of the list (records are stored newest first).
  void add_flights(std::vector<std::array<const char*, 4>> flights) {
    for (auto it = flights.rbegin(); it != flights.rend(); ++it) {
      const data_records::directory_record r = data_records::directory_record()
                                                   .mark(1)
                                                   .date((*it)[0])
                                                   .takeoff((*it)[1])
                                                   .landing((*it)[2])
                                                   .pilot((*it)[3]);
      book.store_record(r.data());
    }
  }

  void three_flights() {
    add_flights({{"25.05.98", "10:00:00", "14:07:28", "Ann Example"},
                 {"24.05.98", " 9:30:00", " 9:30:00", "ABCDEFGHIJKLMNOPQRST"},
                 {"23.05.98", "23:50:00", " 0:10:00", "Bo"}});
  }

  std::vector<std::string> files_left() const {
    std::vector<std::string> names;
    DIR* d = opendir(folder_.c_str());
    while (dirent* e = readdir(d))  // temporary files (".kvt...") included
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    closedir(d);
    return names;
  }

  void run(std::initializer_list<uint16_t> keys) {
    term_->keys.assign(keys);
    menu_logger(settings, book, names_);
    EXPECT_TRUE(term_->keys.empty()) << term_->keys.size() << " keys not read";
  }

  void write_file(const std::string& name, const std::vector<uint8_t>& bytes) const {
    FILE* f = std::fopen((folder_ + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }

  // What the program writes to filout during the test.
  void capture_messages() {
    messages_ = std::tmpfile();
    ASSERT_NE(messages_, nullptr);
    filout = messages_;
  }
  std::string messages() {
    filout = stdout;
    std::string text;
    std::rewind(messages_);
    for (int c; (c = std::fgetc(messages_)) != EOF;) text += char(c);
    std::fclose(messages_);
    messages_ = nullptr;
    return text;
  }

  data_settings settings;  // the run's settings: no conversion, the test's download folder
  logbook book;
  ScriptedTerminal* term_ = nullptr;
  taken_names names_;  // the run's names, new for each test
  FILE* messages_ = nullptr;
  std::string folder_;
  memory_line line_;
  std::unique_ptr<uint8_t[]> buffer_;
};

}  // namespace window_test
