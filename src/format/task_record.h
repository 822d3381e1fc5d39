// The layout of the task record's 229-byte payload (tag 0xF7): a declaration head and twelve
// turn point slots. Multi-byte fields are big-endian like every record field.
#pragma once

#include <cstdint>

constexpr int TASK_DECL_TIME = 0;     // 32-bit seconds of the day of the declaration
constexpr int TASK_DECL_DATE = 4;     // day, month, two-digit year of the declaration
constexpr int TASK_FLIGHT_DATE = 7;   // day, month, two-digit year of the intended flight
constexpr int TASK_NUMBER = 10;       // 16-bit task number
constexpr int TASK_POINT_COUNT = 12;  // signed 8-bit count of turn points as declared
constexpr int TASK_POINTS = 12;       // turn point slots
constexpr int TASK_POINT_USE = 13;    // one byte per slot: 0 for an empty slot
constexpr int TASK_LONGITUDE = 25;    // 32-bit longitude per slot, 1/60000 degree
constexpr int TASK_LATITUDE = 73;     // 32-bit latitude per slot, 1/60000 degree
constexpr int TASK_POINT_NAME = 121;  // 9-byte name per slot
constexpr int TASK_NAME_LENGTH = 9;

// The 1 + 229 bytes of a task record image (the tag at byte 0, then the payload) with its
// multi-byte fields turned to host order in place: the declaration time, the task number and
// every slot's longitude and latitude. This is how flight_info keeps the task.
void task_to_host(uint8_t* image);
