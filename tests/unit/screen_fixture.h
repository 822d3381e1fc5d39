// Shared set-up of the screen library tests: a fake terminal, a private current directory
// (for "color.set") and helpers to read the cell buffer.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "screen/console.h"
#include "screen/se.h"
#include "testkit/fake_terminal.h"

// SetUp moves the whole process into a fresh temporary directory and installs the fake terminal,
// but does not start the library: a test can first write color.set or choose other SE_Init
// arguments, and then start it.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = std::filesystem::current_path();
    char tmpl[] = "/tmp/kvt-screen-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
    fake_ = &se::install_fake_terminal();
    SU_Language = 0;
  }

  void TearDown() override {
    SE_Restore();
    // The directory has to be left before it is deleted, or the process would stand in a path that
    // no longer exists.
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
  }

  void start() { SE_Init(1, " ", ""); }

  void write_color_file(const std::vector<uint8_t>& bytes) {
    std::ofstream f("color.set", std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  }

  void keys(std::initializer_list<uint16_t> codes) { fake_->keys.insert(fake_->keys.end(), codes); }

  static std::vector<con::screen_cell> snapshot() {
    // A full copy of characters and attributes, so later output cannot change a snapshot taken
    // before it.
    return {con::cells(), con::cells() + con::kCols * con::kRows};
  }
  static uint8_t attr(int x, int y) { return con::at(x, y).attr; }
  static uint8_t ch(int x, int y) { return con::at(x, y).ch; }

  se::fake_terminal* fake_ = nullptr;
  std::filesystem::path old_dir_;
  std::filesystem::path dir_;
};
