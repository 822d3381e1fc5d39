// INTERIM until the conversion engine (common/convert.h) is merged: its entry point.
#pragma once

#include <cstdint>
#include <cstdio>

uint16_t convert_kvt2igc(FILE* in, FILE* out, void (*progress)(int32_t position));
