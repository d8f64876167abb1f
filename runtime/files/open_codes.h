#pragma once
// The codes a program passes to file_open. Programs pass plain numbers, so
// these are unscoped enums over int32_t that compare with them directly.

#include <cstdint>

namespace stl2wrl {

enum FileMode : int32_t {
  kModeRandom = 1,  // fixed-length records; mode 0 is taken as this
  kModeBinary = 2,
  kModeInput = 3,
  kModeOutput = 4,
  kModeAppend = 5,  // kept in the slot as kModeOutput
};

// Replaces the access the mode would give.
enum AccessCode : int32_t {
  kAccessNotGiven = 0,  // the mode decides
  kAccessReadWrite = 1,
  kAccessReadOnly = 2,
  kAccessWriteOnly = 3,
};

// What other openings of the same file are denied. Any code not named here
// denies nothing, as kLockNone does.
enum LockCode : int32_t {
  kLockNone = 0,
  kLockReadWrite = 2,
  kLockRead = 3,
  kLockWrite = 4,
};

}  // namespace stl2wrl
