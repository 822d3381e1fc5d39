/*
 * Drives the text screen from the raw cell console up to windows, prompts and fatal errors, and
 * judges it by reading back cells, attributes, cursor and help stack. A few tests use the con
 * layer or plain helpers alone; those on ScreenTest start the library on a fake terminal, queue
 * key codes, call the SE_ functions and compare cells, often as whole snapshots from before and
 * after. Colours are read from color.set at start, so that file has to be written first. The fatal
 * exits run in child processes and are judged by exit status and standard error.
 */
#include <cstring>
#include <regex>
#include <string>

#include "screen/cp437.h"
#include "unit/screen_fixture.h"

namespace {

// The frame characters, code page 437.
constexpr uint8_t kDoubleTL = 0xC9, kDoubleH = 0xCD, kDoubleBR = 0xBC, kDoubleV = 0xBA;
constexpr uint8_t kSingleTL = 0xDA, kSingleH = 0xC4, kSingleBR = 0xD9, kSingleV = 0xB3;

// ---- The console on its own ------------------------------------------------------------

TEST(Console, WrapsAtTheRightEdgeAndScrollsOnlyTheArea) {
  con::reset();
  con::window(11, 3, 13, 4);  // 3 columns, 2 rows
  con::textattr(0x1E);
  for (char c : std::string("abcdefg")) con::putch(static_cast<uint8_t>(c));
  // "abc" then "def" filled the area, "g" scrolled it: "def" / "g  ".
  EXPECT_EQ(con::text(11, 3, 3), "def");
  EXPECT_EQ(con::text(11, 4, 3), "g  ");
  EXPECT_EQ(con::at(13, 4).attr, 0x1E);     // the row scrolled in takes the current attribute
  // Five cells from column 10 take in one column on each side of the area, which spans columns 11
  // to 13.
  EXPECT_EQ(con::text(10, 3, 5), " def ");  // nothing outside the area moved
  // Cursor positions count from the corner of the area: "g" went to screen column 11, so the
  // cursor stands at 2, not 12.
  EXPECT_EQ(con::wherex(), 2);
  EXPECT_EQ(con::wherey(), 2);
}

TEST(Console, PositionsOutsideTheAreaAndInvalidAreasAreIgnored) {
  con::reset();
  con::window(5, 5, 10, 8);
  con::gotoxy(2, 3);
  // The area is 6 columns by 4 rows, so x = 7 and y = 5 are each one too far, and 0 is one too low
  // because positions start at 1. The cursor keeps its last valid place.
  for (auto [x, y] : {std::pair{0, 1}, {7, 1}, {1, 5}, {-3, -3}}) {
    con::gotoxy(x, y);
    EXPECT_EQ(con::wherex(), 2);
    EXPECT_EQ(con::wherey(), 3);
  }
  // Each rectangle breaks one rule: left below 1, right beyond 80, left greater than right, bottom
  // beyond 25. The area set before stays in force as a whole.
  for (auto r : {std::array{0, 1, 5, 5}, {1, 1, 81, 5}, {6, 1, 5, 5}, {1, 3, 5, 26}}) {
    con::window(r[0], r[1], r[2], r[3]);
    EXPECT_EQ(con::area().left, 5);
    EXPECT_EQ(con::area().bottom, 8);
  }
}

TEST(Console, ClearToEndOfRowAndRectanglesThatStickOutOfTheScreen) {
  con::reset();
  con::window(1, 1, 80, 25);
  for (int i = 0; i < 80; ++i) con::putch('x');
  // Clearing from column 76 to 80 blanks five cells, so the seven cells read from column 74 are
  // two "x" and five blanks. The cleared cells take the attribute current at the time of the call.
  con::gotoxy(76, 1);
  con::textattr(0x70);
  con::clreol();
  EXPECT_EQ(con::text(74, 1, 7), "xx     ");
  EXPECT_EQ(con::at(80, 1).attr, 0x70);

  // A rectangle over the right and bottom edges copies only the cells on the screen and
  // keeps the buffer layout.
  std::vector<con::screen_cell> buf(4 * 3, con::screen_cell{'?', 0});
  con::gettext(79, 24, 82, 26, buf.data());
  EXPECT_EQ(buf[0].ch, ' ');
  // The buffer is laid out for the full 4 columns, so index = (y - 24) * 4 + (x - 79). Entry 2
  // belongs to column 81, which is off the screen, and keeps what it held before the call.
  EXPECT_EQ(buf[2].ch, '?');
  buf[0].ch = 'A';
  buf[5].ch = 'B';  // (80, 25)
  con::puttext(79, 24, 82, 26, buf.data());
  EXPECT_EQ(con::at(79, 24).ch, 'A');
  EXPECT_EQ(con::at(80, 25).ch, 'B');
}

TEST(Cp437, FrameBlockAndShadeCharactersAndRoundTrip) {
  const std::pair<uint8_t, char32_t> known[] = {
      {0xC9, U'╔'}, {0xCD, U'═'}, {0xBB, U'╗'}, {0xBA, U'║'}, {0xC8, U'╚'},
      {0xBC, U'╝'}, {0xDA, U'┌'}, {0xC4, U'─'}, {0xBF, U'┐'}, {0xB3, U'│'},
      {0xC0, U'└'}, {0xD9, U'┘'}, {0xDB, U'█'}, {0xB0, U'░'}, {0x80, U'Ç'},
      {0xE1, U'ß'}, {0xFE, U'■'}, {0x01, U'☺'}, {0x7F, U'⌂'}, {'A', U'A'}};
  for (auto [c, u] : known) EXPECT_EQ(se::cp437_to_unicode(c), u) << int(c);
  // The way back is checked for 0x20 to 0x7E and 0x80 to 0xFE only. Codes below 0x20, 0x7F and
  // 0xFF are left out, so nothing here fixes what the reverse mapping gives for them.
  for (int c = 0x20; c < 0xFF; ++c) {
    if (c == 0x7F) continue;
    EXPECT_EQ(se::unicode_to_cp437(se::cp437_to_unicode(uint8_t(c))), c) << c;
  }
  // The euro sign has no place in code page 437, and -1 cannot be mistaken for a character code.
  EXPECT_EQ(se::unicode_to_cp437(U'€'), -1);
}

// ---- Start-up, colours, control codes ----------------------------------------------------

constexpr uint16_t kDefaults[se::kColorWords] = {7,    7,    7,    7,    7,    7,    7,
                                                 7,    0x00, 0x7F, 0x0F, 0x07, 0xF0, 0x70,
                                                 0x70, 0x70, 0x07, 0x0F, 0x70, 0xF0, 0x00};

TEST_F(ScreenTest, DefaultColoursWithoutAColourFile) {
  start();
  for (int i = 0; i < se::kColorWords; ++i) EXPECT_EQ(se::color_word(i), kDefaults[i]) << i;
  EXPECT_EQ(attr(1, 1), 0x00);  // desktop
  EXPECT_EQ(attr(80, 24), 0x00);
  EXPECT_EQ(attr(1, 25), 0x07);  // bottom line
  // The sixth argument picks the palette entry of the window. The offsets count from 0, so the
  // corner is at column 3, row 3 and the first inner cell at (4, 4).
  SE_WindowOpen(2, 2, 20, 6, 0, 5, "", 0);
  EXPECT_EQ(attr(4, 4), 0x07);
  EXPECT_EQ(con::cursor_shape(), con::cursor_form::hidden);
}

TEST_F(ScreenTest, ColourFileOverridesOnlyTheBytesItHolds) {
  write_color_file({0x1E, 0x00});
  start();
  EXPECT_EQ(se::color_word(0), 0x1E);
  for (int i = 1; i < se::kColorWords; ++i) EXPECT_EQ(se::color_word(i), kDefaults[i]) << i;
  EXPECT_EQ(attr(1, 25), 0x1E);  // the bottom line uses palette entry 0

  // An odd length changes the low byte of the last word it reaches.
  SE_Restore();
  // The running session has to end before another terminal is put in, and the colour file is read
  // only by the next start. Of the three bytes, the first two make word 0 and 0x22 replaces the
  // low byte of word 1, turning the default 0x0007 into 0x0022.
  fake_ = &se::install_fake_terminal();
  write_color_file({0x11, 0x00, 0x22});
  start();
  EXPECT_EQ(se::color_word(1), 0x22);
}

TEST_F(ScreenTest, FullColourFileIsReadAsLittleEndianWordsAndExtraBytesAreIgnored) {
  std::vector<uint8_t> bytes;
  // The low byte comes first in the file: word 3 is stored as 0x13, 0xAB and has to read back as
  // 0xAB13.
  for (int i = 0; i < se::kColorWords; ++i) {
    bytes.push_back(static_cast<uint8_t>(0x10 + i));
    bytes.push_back(0xAB);
  }
  // One byte more than the table of words needs; it must not disturb the last word.
  bytes.push_back(0x99);
  write_color_file(bytes);
  start();
  for (int i = 0; i < se::kColorWords; ++i) EXPECT_EQ(se::color_word(i), 0xAB10 + i) << i;
  EXPECT_EQ(attr(1, 1), 0x10 + se::kDesktop);  // only the low byte is an attribute
}

TEST_F(ScreenTest, FillTextCoversTheWorkAreaAndTheBottomLineIsClear) {
  SE_Init(1, "ab", "");
  EXPECT_EQ(con::text(1, 1, 4), "abab");
  EXPECT_EQ(con::text(77, 24, 4), "abab");
  EXPECT_EQ(con::row_text(25), std::string(80, ' '));
}

TEST_F(ScreenTest, ControlCodesSetTheAttributeAndAreNotShown) {
  // Distinct colours: window 0x1E (yellow on blue), foreground-only roles 0x?A..0x?D so that
  // a wrong background nibble shows.
  std::vector<uint8_t> bytes(42, 0);
  // Only the low byte of a word is set; the high byte stays 0.
  auto set = [&](int word, uint8_t v) { bytes[static_cast<size_t>(2 * word)] = v; };
  set(0, 0x1E);
  set(se::kKey, 0x5A);
  set(se::kHelpColor, 0x6B);
  set(se::kMessage, 0x7C);
  set(se::kSelect, 0x31);
  set(se::kWarning, 0x42);
  set(se::kError, 0xC3);
  write_color_file(bytes);
  start();
  struct Case {
    char code;
    uint8_t attr;
  };
  // The codes \a, \b and \t put in the whole byte of their role, while \v, \f and \r take only its
  // low nibble and keep the window background: key colour 0x5A over window 0x1E gives 0x1A. The
  // code \n goes back to the window colour.
  const Case cases[] = {{'\a', 0x42}, {'\b', 0xC3}, {'\t', 0x31}, {'\n', 0x1E},
                        {'\v', 0x1A}, {'\f', 0x1C}, {'\r', 0x1B}};
  int x = 1;
  for (const Case& c : cases) {
    const char text[] = {c.code, 'X', '\0'};
    // The returned length counts the control code as well as the "X", hence 2, although only one
    // cell is written. That is why x moves on by one column per case.
    EXPECT_EQ(SE_Printf(static_cast<int16_t>(x), 2, "%s", text), 2);
    EXPECT_EQ(ch(x, 2), 'X') << int(c.code);
    EXPECT_EQ(attr(x, 2), c.attr) << int(c.code);
    ++x;
  }
  // The colour never outlives the call, and the cursor did not move to a new row.
  SE_Printf(10, 2, "Y");
  EXPECT_EQ(attr(10, 2), 0x1E);
}

TEST_F(ScreenTest, KeyLegendColoursAndEveryOtherCharacterIsWrittenUnchanged) {
  start();
  SE_WindowOpen(0, 0, 30, 5, 0, 0, "", 0);
  // Ten characters are counted, two of them control codes, so eight cells change.
  EXPECT_EQ(SE_Printf(3, 1, "\vEsc\n Exit"), 10);
  EXPECT_EQ(con::text(4, 2, 8), "Esc Exit");  // inner (3, 1) is column 4, row 2
  EXPECT_EQ(attr(4, 2), 0x0F);
  EXPECT_EQ(attr(6, 2), 0x0F);
  EXPECT_EQ(attr(7, 2), 0x07);
  // The \n switched the colour and moved nothing down, so the next row is still blank.
  EXPECT_EQ(con::text(4, 3, 8), std::string(8, ' '));

  // 6 and 14 lie just outside the range 7 to 13 that sets colours, so they have to appear as
  // characters, as do 27 and a code above 127.
  const char odd[] = {6, 14, 27, static_cast<char>(200), 0};
  SE_Printf(1, 2, "%s", odd);
  EXPECT_EQ(ch(2, 3), 6);
  EXPECT_EQ(ch(3, 3), 14);
  EXPECT_EQ(ch(4, 3), 27);
  EXPECT_EQ(ch(5, 3), 200);
  // The return value is the argument unchanged, while the cell gets its low byte: 316 - 256 = 60.
  // The character follows the four written before it, at inner column 5.
  EXPECT_EQ(SE_Putch(316), 316);
  EXPECT_EQ(ch(6, 3), 316 & 0xFF);
}

TEST_F(ScreenTest, PrintfCutsLongOutputAt119Characters) {
  start();
  const std::string long_text(300, 'z');
  EXPECT_EQ(SE_Printf(1, 1, "%s", long_text.c_str()), 119);
  EXPECT_EQ(con::row_text(1), std::string(80, 'z'));
  // The 119 characters fill the 80 cells of row 1 and 39 of row 2; the fortieth cell there still
  // shows the blank the screen was filled with.
  EXPECT_EQ(con::text(1, 2, 40), std::string(39, 'z') + " ");
}

TEST_F(ScreenTest, ProgressBar) {
  start();
  SE_WindowOpen(2, 2, 40, 8, 0, 0, "", 0);
  for (float f : {0.0f, 0.5f, 1.0f}) {
    // The first inner cell of this window is (4, 4) on the screen, so inner (3, 4) is column 6,
    // row 7. A share of 0.5 over 34 cells gives 17 full blocks followed by 17 shaded ones.
    SE_HBar(3, 4, 34, f);
    int full = 0;
    for (int x = 0; x < 34; ++x) {
      const uint8_t c = ch(3 + 3 + x, 3 + 4);
      EXPECT_TRUE(c == 0xDB || c == 0xB0);
      full += c == 0xDB;
      if (x > 0 && c == 0xDB) {
        EXPECT_EQ(ch(3 + 3 + x - 1, 7), 0xDB);  // blocks come first
      }
    }
    EXPECT_EQ(full, static_cast<int>(34 * f)) << f;
  }
  EXPECT_EQ(attr(6, 7), 0x0F);  // window background 0, bar foreground 0xF
  SE_Printf(1, 1, "a");
  EXPECT_EQ(attr(4, 4), 0x07);  // the window colour is back
}

// The window uses palette entry 1 (0x2F) and the bottom line entry 0 (0x1E). Writing the bottom
// line has to leave output area and colour as they were, or the following SE_Printf would land in
// the wrong place or colour.
TEST_F(ScreenTest, BottomLineKeepsTheCurrentWindow) {
  write_color_file({0x1E, 0x00, 0x2F, 0x00});
  start();
  SE_WindowOpen(4, 4, 20, 6, 0, 1, "", 0);
  SE_Printf(1, 1, "ab");
  SE_BottomLine("\vF2\n Go");
  EXPECT_EQ(con::text(1, 25, 6), "F2 Go ");
  EXPECT_EQ(attr(1, 25), 0x1F);  // palette 0 background, key foreground
  EXPECT_EQ(attr(3, 25), 0x1E);
  EXPECT_EQ(attr(80, 25), 0x1E);  // the rest of the row cleared in palette entry 0
  SE_Printf(1, 1, "c");
  EXPECT_EQ(ch(6, 6), 'c');
  EXPECT_EQ(attr(6, 6), 0x2F);
}

// ---- Windows -----------------------------------------------------------------------------

TEST_F(ScreenTest, RelativeAndAbsoluteWindowPositions) {
  start();
  SE_WindowOpen(2, 1, 60, 20, 0, 0, "", 0);  // corner at column 3, row 2
  EXPECT_EQ(ch(3, 2), kDoubleTL);
  // Offsets count from the corner of the current window: corner (3, 2) plus (3, 3) gives (6, 5).
  // In absolute mode the same arguments count from the screen and give (4, 4).
  SE_WindowOpen(3, 3, 10, 5, 0, 0, "", 0);
  EXPECT_EQ(ch(6, 5), kDoubleTL);
  SE_WindowClose();
  // The switch has to come before the SE_WindowOpen it is meant for, which uses it up.
  SE_WindowPositionAbsulute();
  SE_WindowOpen(3, 3, 10, 5, 0, 0, "", 0);
  EXPECT_EQ(ch(4, 4), kDoubleTL);
  SE_WindowClose();
  SE_WindowOpen(3, 3, 10, 5, 0, 0, "", 0);  // the flag lives for one window only
  EXPECT_EQ(ch(6, 5), kDoubleTL);
}

TEST_F(ScreenTest, FrameAndTitle) {
  start();
  SE_WindowOpen(0, 0, 20, 5, 0, 0, "Logbook", 0);  // columns 1-20, rows 1-5
  // Corner, one frame character, the title between two blanks (9 cells), eight frame characters
  // and the other corner make the 20 columns.
  EXPECT_EQ(con::text(1, 1, 20), "\xC9\xCD Logbook \xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(ch(1, 3), kDoubleV);
  EXPECT_EQ(ch(20, 3), kDoubleV);
  EXPECT_EQ(con::text(1, 5, 20), "\xC8" + std::string(18, '\xCD') + "\xBC");
  EXPECT_EQ(con::text(2, 2, 18), std::string(18, ' '));
  // Output goes to the inner area, and the bottom-right corner scrolled nothing.
  SE_Printf(1, 1, "in");
  EXPECT_EQ(con::text(2, 2, 2), "in");
  EXPECT_EQ(ch(1, 1), kDoubleTL);

  // A title longer than width - 5 is cut before the corner; closing leaves nothing behind.
  const auto under = snapshot();
  // A width of 10 leaves 10 - 5 = 5 characters of the title, "Much " with its blank. The closing
  // blank of the title follows, then the corner directly, and the last two cells read are outside
  // the window.
  SE_WindowOpen(2, 2, 10, 4, 0, 0, "Much too long", 0);  // columns 3-12
  EXPECT_EQ(con::text(3, 3, 12), "\xC9\xCD Much  \xBB  ");
  SE_WindowClose();
  EXPECT_TRUE(snapshot() == under);
}

// Opening a window redraws the frame of the one below in single lines, keeping its title, and
// closing turns it back. The last argument of SE_WindowOpen goes onto the help stack and leaves it
// with the window, so help always belongs to the window on top.
TEST_F(ScreenTest, OnlyTheNewestWindowHasTheDoubleFrame) {
  start();
  SE_WindowOpen(1, 1, 30, 10, 0, 0, "Below", 101);  // corner (2, 2)
  SE_WindowOpen(5, 5, 20, 6, 0, 0, "Top", 102);
  EXPECT_EQ(ch(2, 2), kSingleTL);
  EXPECT_EQ(ch(3, 2), kSingleH);
  EXPECT_EQ(con::text(4, 2, 7), " Below ");
  EXPECT_EQ(ch(31, 11), kSingleBR);
  EXPECT_EQ(ch(2, 5), kSingleV);
  EXPECT_EQ(ch(7, 7), kDoubleTL);
  EXPECT_EQ(se::help_depth(), 2);
  EXPECT_EQ(se::help_context(), 102);
  SE_WindowClose();
  EXPECT_EQ(ch(2, 2), kDoubleTL);
  EXPECT_EQ(ch(3, 2), kDoubleH);
  EXPECT_EQ(con::text(4, 2, 7), " Below ");
  EXPECT_EQ(ch(31, 11), kDoubleBR);
  EXPECT_EQ(se::help_depth(), 1);
  EXPECT_EQ(se::help_context(), 101);
  SE_Printf(1, 1, "x");  // the window below is current again
  EXPECT_EQ(ch(3, 3), 'x');
}

TEST_F(ScreenTest, ShadowBandDarkensAttributesOnly) {
  // Word 1 is the window colour 0x4F and word 8 the shadow attribute 0x08; the zero words between
  // them only fill the file up to there.
  write_color_file({0x1E, 0x00, 0x4F, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x00});
  // Filling with "#" instead of blanks makes a shadow visible that would overwrite characters.
  SE_Init(1, "#", "");
  SE_WindowOpen(10, 5, 20, 6, 1, 1, "", 0);  // columns 11-30, rows 6-11
  // Right band: columns 31-32 from row 7 to row 12; bottom band: row 12 from column 13.
  for (int y = 6; y <= 13; ++y)
    for (int x = 9; x <= 34; ++x) {
      const bool inside = x >= 11 && x <= 30 && y >= 6 && y <= 11;
      // The shadow is the window rectangle moved two columns right and one row down (11-30 by 6-11
      // becomes 13-32 by 7-12), less the part the window covers.
      const bool band = !inside && x >= 13 && x <= 32 && y >= 7 && y <= 12;
      if (inside) {
        EXPECT_EQ(attr(x, y), 0x4F) << x << "," << y;
      } else {
        EXPECT_EQ(ch(x, y), '#') << x << "," << y;  // characters stay
        EXPECT_EQ(attr(x, y), band ? 0x08 : 0x00) << x << "," << y;
      }
    }
}

TEST_F(ScreenTest, ClosingRestoresExactlyTheCellsUnderWindowsAndShadows) {
  SE_Init(1, "0123456789", "");
  // The background mixes several attributes and characters that differ from column to column, so a
  // restore that is shifted or loses colours cannot pass.
  SE_Printf(5, 7, "\aunder\b the \twindows");
  SE_BottomLine("legend");
  const auto before = snapshot();
  SE_WindowOpen(3, 4, 30, 12, 1, 2, "One", 1);
  const auto with_one = snapshot();
  SE_WindowOpen(20, 6, 40, 10, 1, 3, "Two", 2);
  SE_Printf(1, 1, "scribble");
  // Negative offsets are allowed: from the second window's corner at (24, 11) they lead to (14,
  // 8), up and left of it and on top of the first window.
  SE_WindowOpen(-10, -3, 8, 4, 1, 4, "", 3);
  SE_WindowClose();
  SE_WindowClose();
  // The match includes the first window's frame, which became single when the second opened and
  // has to be double again.
  EXPECT_TRUE(snapshot() == with_one);
  SE_WindowClose();
  EXPECT_TRUE(snapshot() == before);
  EXPECT_EQ(se::window_depth(), 0);
  EXPECT_EQ(se::help_depth(), 0);
  // With no window open: closing and drawing a rule change nothing.
  SE_WindowClose();
  SE_WindowHL(1);
  EXPECT_TRUE(snapshot() == before);
  SE_Printf(1, 24, "x");  // the work area is the output area again
  EXPECT_EQ(ch(1, 24), 'x');
}

TEST_F(ScreenTest, HorizontalRuleStaysInsideTheFrame) {
  start();
  SE_WindowOpen(0, 0, 12, 6, 0, 0, "", 0);
  // Height 6 gives inner rows 1 to 4, and row 4 is screen row 5. Filling its last cell by ordinary
  // output would reach the end of the area, where the console scrolls.
  SE_WindowHL(4);  // the last inner row: the rule must not scroll the area
  EXPECT_EQ(con::text(1, 5, 12), "\xBA" + std::string(10, '\xC4') + "\xBA");
  EXPECT_EQ(con::text(1, 6, 12), "\xC8" + std::string(10, '\xCD') + "\xBC");
  SE_WindowHL(5);  // not an inner row
  EXPECT_EQ(con::text(1, 6, 12), "\xC8" + std::string(10, '\xCD') + "\xBC");
}

TEST_F(ScreenTest, CursorStoreAndRestore) {
  start();
  SE_WindowOpen(0, 0, 20, 6, 0, 0, "", 0);
  // Two characters from inner column 4 leave the cursor at column 6, the position that has to come
  // back.
  SE_Printf(4, 2, "ab");
  SE_CursorOn();
  // Both the position and the shape are kept: the output and SE_CursorOff that follow change each
  // of them before the restore.
  SE_CursorStore();
  SE_Printf(1, 1, "x");
  SE_CursorOff();
  SE_CursorRestore();
  EXPECT_EQ(con::wherex(), 6);
  EXPECT_EQ(con::wherey(), 2);
  EXPECT_EQ(con::cursor_shape(), con::cursor_form::block);
}

TEST(TrimSpaces, RemovesOnlyLeadingAndTrailingBlanks) {
  // Only the blank counts, not the tab: "\ta \t" stays whole because a tab stands at each end and
  // shields the blank inside. A string of blanks becomes empty.
  const std::pair<const char*, const char*> cases[] = {{"  a b  ", "a b"},   {"abc", "abc"},
                                                       {"    ", ""},         {"", ""},
                                                       {"\ta \t", "\ta \t"}, {" x", "x"}};
  for (auto [in, out] : cases) {
    char buf[16];
    std::strcpy(buf, in);
    EXPECT_STREQ(TrimSpaces(buf), out) << '"' << in << '"';
  }
}

// ---- Keys, prompts, errors -----------------------------------------------------------------

TEST_F(ScreenTest, ExtendedKeysAndNoKey) {
  start();
  EXPECT_EQ(SE_Key(), 0);
  // A 0 in the queue stands for a poll without a key. SE_Key hands it on, while SE_WaitKey goes on
  // until a real key comes.
  keys({SE_KEY_DOWN, 0, 'a', SE_KEY_CTRL_END});
  EXPECT_EQ(SE_Key(), SE_KEY_DOWN);
  EXPECT_EQ(SE_Key(), 0);  // a poll that found nothing
  EXPECT_EQ(SE_WaitKey(), 'a');
  EXPECT_EQ(SE_WaitKey(), SE_KEY_CTRL_END);
  // On an empty queue SE_Key gives 0, but SE_WaitKey throws, so a test that waits for one key too
  // many fails instead of hanging.
  EXPECT_THROW(SE_WaitKey(), se::fake_terminal::no_more_keys);
}

TEST_F(ScreenTest, HotKeysNeverReachTheCaller) {
  start();
  SE_WindowOpen(2, 2, 40, 10, 1, 3, "Caller", 7);
  const auto before = snapshot();
  // SE_WaitKey swallows F1, opens the memory window on Ctrl+F10, lets "q" close it, passes over
  // the empty poll and the second F1, and returns only Esc.
  keys({SE_KEY_F1, SE_KEY_CTRL_F10, 'q', 0, SE_KEY_F1, SE_KEY_ESC});
  EXPECT_EQ(SE_WaitKey(), SE_KEY_ESC);
  // The memory window was up while its key ('q') was read, and is gone now.
  ASSERT_EQ(fake_->screens_at_key.size(), 5u);
  const std::string row3 = se::row_of(fake_->screens_at_key[2], 3);
  EXPECT_NE(row3.find(" Memory Info "), std::string::npos) << row3;
  const std::string row4 = se::row_of(fake_->screens_at_key[2], 4);
  EXPECT_TRUE(std::regex_search(
      row4, std::regex("\xBA    Pointer         Size      Status    [0-9]+\\.[0-9]K +\xBA")))
      << row4;
  EXPECT_EQ(se::row_of(fake_->screens_at_key[2], 5).substr(18, 47), std::string(47, '\xC4'));
  EXPECT_EQ(se::row_of(fake_->screens_at_key[2], 6).substr(18, 47), std::string(47, ' '));
  EXPECT_TRUE(snapshot() == before);
  EXPECT_EQ(se::help_context(), 7);
}

TEST_F(ScreenTest, WaitKeyMsgShowsTheCursorAfterTheMessage) {
  start();
  SE_WindowOpen(0, 0, 40, 6, 0, 0, "", 5);
  keys({'k'});
  EXPECT_EQ(SE_WaitKeyMsg(2, 2, "\fPress a key\n", 9), 'k');
  // The message takes columns 3 to 13 and a blank column 14, so the cursor waits at 15.
  EXPECT_EQ(con::text(3, 3, 13), "Press a key  ");
  EXPECT_EQ(attr(3, 3), 0x07);
  EXPECT_EQ(con::cursor_x(), 15);  // after the blank
  EXPECT_EQ(con::cursor_shape(), con::cursor_form::hidden);
  // Help context 9 holds only while the prompt waits; afterwards the window's own 5 is on top
  // again.
  EXPECT_EQ(se::help_context(), 5);
  EXPECT_EQ(se::help_depth(), 1);
}

TEST_F(ScreenTest, YesNoPromptPerLanguage) {
  struct Case {
    uint8_t language;
    std::vector<uint16_t> keys;
    int16_t answer;
    size_t keys_read;
  };
  // Language 1 takes "d" for yes and ignores "y"; the others listed take "y" and ignore "d", and
  // "n" means no in languages 1 and 4. Either case of a letter will do. Keys that are no answer
  // are skipped but still count as read, so F1 followed by "Y" makes two.
  const Case cases[] = {
      {4, {'y'}, 1, 1},
      {4, {'Y'}, 1, 1},
      {4, {'n'}, 0, 1},
      {4, {'x', SE_KEY_F10, 27, 13, 'd', SE_KEY_DOWN, 'N'}, 0, 7},
      {4, {SE_KEY_F1, 'Y'}, 1, 2},
      {1, {'y', 'd'}, 1, 2},
      {1, {'D'}, 1, 1},
      {1, {'n'}, 0, 1},
      {0, {'Y'}, 1, 1},
      {7, {'D', 'y'}, 1, 2},
      {4, {'Y' + 256, 'y'}, 1, 2},  // an extended key with a letter's scan code is no letter
  };
  for (const Case& c : cases) {
    // Each case gets a new terminal so that screens_at_key counts from zero, and the session is
    // closed at the end of the loop body before the next one is put in.
    fake_ = &se::install_fake_terminal();
    start();
    SU_Language = c.language;
    fake_->keys.assign(c.keys.begin(), c.keys.end());
    SE_WindowOpen(0, 0, 40, 6, 0, 0, "", 0);
    EXPECT_EQ(SE_WaitKeyMsgOK(1, 1, "Overwrite?", 3), c.answer) << int(c.language);
    EXPECT_EQ(fake_->screens_at_key.size(), c.keys_read) << int(c.language);
    EXPECT_EQ(con::cursor_shape(), con::cursor_form::hidden);
    EXPECT_EQ(se::help_depth(), 1);
    SE_Restore();
  }
}

TEST_F(ScreenTest, ErrorBox) {
  start();
  SE_WindowOpen(1, 1, 60, 20, 0, 0, "Below", 1);
  const auto before = snapshot();
  keys({'x'});
  SE_Error(5, 5, "File error", 4);
  // The box is gone when SE_Error returns, so its look is taken from the picture made as the key
  // was read. The 10 characters of the message and 8 cells for frame and blanks give the width of
  // 18, with the text on the middle row.
  const auto& shown = fake_->screens_at_key.at(0);
  // Frame corner at (2 + 5, 2 + 5), width 18, height 5.
  EXPECT_EQ(se::row_of(shown, 7).substr(6, 18),
            "\xC9\xCD ERROR " + std::string(8, '\xCD') + "\xBB");
  EXPECT_EQ(se::row_of(shown, 9).substr(6, 18), "\xBA  File error    \xBA");
  EXPECT_EQ(se::row_of(shown, 11).substr(6, 18), "\xC8" + std::string(16, '\xCD') + "\xBC");
  EXPECT_TRUE(snapshot() == before);
  EXPECT_EQ(se::help_depth(), 1);
}

TEST_F(ScreenTest, HelpContextStack) {
  start();
  EXPECT_EQ(se::help_context(), 0);
  SE_Help(-1);  // nothing to pop
  EXPECT_EQ(se::help_depth(), 0);
  for (int16_t i = 1; i <= 22; ++i) SE_Help(i);
  EXPECT_EQ(se::help_depth(), 20);
  EXPECT_EQ(se::help_context(), 20);  // pushes beyond 20 are dropped
  // One pop from 20 shows 19 at once: the two dropped pushes were not counted, so they need no
  // pops of their own.
  SE_Help(-1);
  EXPECT_EQ(se::help_context(), 19);
  // More pops than entries; the depth must stop at 0 and not go negative.
  for (int i = 0; i < 30; ++i) SE_Help(-1);
  EXPECT_EQ(se::help_depth(), 0);
  EXPECT_EQ(se::help_context(), 0);
}

TEST_F(ScreenTest, HelpKeyWithAHelpFileStillShowsNothing) {
  { std::ofstream("help.txt") << "topic\n"; }
  SE_Init(1, " ", "help.txt");
  const auto before = snapshot();
  keys({SE_KEY_F1, 'a'});
  EXPECT_EQ(SE_WaitKey(), 'a');
  EXPECT_TRUE(snapshot() == before);
}

using ScreenDeathTest = ScreenTest;

TEST_F(ScreenDeathTest, OutOfMemoryMessagePerLanguageThenExitStatus1) {
  // In this style the child process runs the test program again up to this statement instead of
  // continuing from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::pair<uint8_t, const char*> cases[] = {
      {1, "Premalo spomina!"}, {4, "Out of memory!"}, {0, "Out of mem\\?\\?\\?!"}};
  for (auto [language, text] : cases) {
    EXPECT_EXIT(
        {
          fake_ = &se::install_fake_terminal();
          fake_->dump_on_stop = true;
          start();
          SE_WindowOpen(10, 10, 30, 8, 1, 1, "Below", 0);
          SU_Language = language;
          keys({'x'});
          SE_ErrorExitOutOfMemory(9013);
        },
        ::testing::ExitedWithCode(1), std::string("\n   \xBA  ") + text + "  \xBA");
  }
}

TEST_F(ScreenDeathTest, ErrorExitCutsAMessageTooLongForTheScreen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fake_ = &se::install_fake_terminal();
        fake_->dump_on_stop = true;
        start();
        keys({'x'});
        SE_ErrorExit(std::string(100, 'x').c_str(), 0);
      },
      ::testing::ExitedWithCode(1), "\n   \xBA  x{71}  \xBA\n");
}

TEST_F(ScreenDeathTest, ErrorExitWaitsForAKeyAndCtrlF10StillWorks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fake_ = &se::install_fake_terminal();
        start();
        keys({SE_KEY_CTRL_F10, 'a', 'b'});
        try {
          SE_ErrorExit("Fatal", 0);
        } catch (const se::fake_terminal::no_more_keys&) {
          // Status 3 tells a queue that ran dry from the status 1 with which SE_ErrorExit ends the
          // program.
          std::exit(3);
        }
      },
      ::testing::ExitedWithCode(1), "");
  // Ctrl+F10 did not end the wait: without a second key the box would still be waiting.
  EXPECT_EXIT(
      {
        fake_ = &se::install_fake_terminal();
        start();
        keys({SE_KEY_CTRL_F10, 'a'});
        try {
          SE_ErrorExit("Fatal", 0);
        } catch (const se::fake_terminal::no_more_keys&) {
          std::exit(3);
        }
      },
      ::testing::ExitedWithCode(3), "");
}

TEST_F(ScreenDeathTest, ATerminalThatCannotStartEndsTheProgramWithItsReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fake_ = &se::install_fake_terminal();
        fake_->start_error = "The interactive mode needs a terminal.";
        start();
      },
      ::testing::ExitedWithCode(1), "^The interactive mode needs a terminal.\n$");
}

}  // namespace
