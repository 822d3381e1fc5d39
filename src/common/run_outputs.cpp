#include "common/run_outputs.h"

#include <utility>

// The key of a file takes more than its number on some systems (on Windows a query of the
// volume, which costs as much as an open), so the numbers are compared first and the keys
// only when a number matches; a written file's key is then taken from the name it was
// written under, which this run never lets another output replace.
run_outputs::entries::const_iterator run_outputs::find(const char* path, uint64_t index) const {
  const auto [first, last] = written_.equal_range(index);
  file_key key, theirs;
  if (first == last || !key_of_file(path, &key)) return written_.end();
  for (auto it = first; it != last; ++it)
    if (key_of_file(it->second.path.c_str(), &theirs) && theirs == key) return it;
  return written_.end();
}

void run_outputs::add(const char* path, std::string source) {
  uint64_t index = 0;
  if (!index_of_file(path, &index)) return;
  const auto known = find(path, index);
  if (known != written_.end()) written_.erase(known);
  written_.insert({index, {path, std::move(source)}});
}

const std::string* run_outputs::source_of(const char* path) const {
  uint64_t index = 0;
  if (!index_of_file(path, &index)) return nullptr;
  const auto known = find(path, index);
  return known != written_.end() ? &known->second.source : nullptr;
}
