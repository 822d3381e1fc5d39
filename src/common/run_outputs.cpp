#include "common/run_outputs.h"

#include <utility>

void RunOutputs::add(const char* path, std::string source) {
  file_key key;
  if (key_of_file(path, &key)) written_[key] = std::move(source);
}

const std::string* RunOutputs::source_of(const char* path) const {
  file_key key;
  if (!key_of_file(path, &key)) return nullptr;
  const auto found = written_.find(key);
  return found == written_.end() ? nullptr : &found->second;
}
