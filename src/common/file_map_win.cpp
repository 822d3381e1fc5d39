// Windows maps no files here: readers take their buffered way, which reads through the C
// runtime as before.
#include "common/file_map.h"

file_map::~file_map() = default;

bool file_map::attach(FILE* /*f*/) { return false; }

bool file_map::read(uint64_t /*offset*/, void* /*dst*/, size_t /*n*/) const { return false; }

const uint8_t* file_map::window(uint64_t /*offset*/, size_t /*length*/, size_t* got) {
  *got = 0;
  return nullptr;
}

void file_map::unmap() {}
