// The tally of a run of downloads, as DATA-KVT's batch run and its logbook window end with it.
#pragma once

#include <initializer_list>
#include <string>

// One group of the tally: how many, and what became of them ("downloaded").
struct tally_group {
  int count;
  const char* what;
};

// "2 downloaded, 1 failed": the groups whose count is not 0, in the order given; empty when
// every count is 0.
std::string tally_text(std::initializer_list<tally_group> groups);
