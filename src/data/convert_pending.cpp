// INTERIM until the conversion engine is merged: a weak stand-in that writes nothing, so
// that DATA-KVT links; the engine's own definition replaces it.
#include "data/convert_pending.h"

__attribute__((weak)) uint16_t convert_kvt2igc(FILE*, FILE*, void (*)(int32_t)) { return 64; }
