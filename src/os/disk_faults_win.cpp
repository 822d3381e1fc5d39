#include <cstdio>

#include "os/detail/disk_faults.h"

namespace disk_faults {

// No stream of one's own here: the writes are not counted, the flush, close and rename are.
FILE* counted_stream(int fd) { return fdopen(fd, "wb"); }

}  // namespace disk_faults
