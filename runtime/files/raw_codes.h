#pragma once
// Result codes of the raw_ layer. They share the return value with slot
// indexes, so a failure is always negative; the statement-level operations
// turn them into error numbers.

#include <cstdint>

namespace stl2wrl::raw {

constexpr int32_t kOk = 0;
constexpr int32_t kShortWrite = -1;      // the system wrote fewer bytes than asked
constexpr int32_t kNotOpen = -2;         // the slot holds no open file
constexpr int32_t kRefused = -3;         // transfer not permitted, or the position cannot move
constexpr int32_t kNegative = -4;        // negative byte count or position
constexpr int32_t kNotFound = -5;        // file not found, or any open failure not listed here
constexpr int32_t kPathNotFound = -6;    // a folder of the name is missing, or the name is empty
constexpr int32_t kDenied = -7;          // permission, write protection, sharing or lock conflict
constexpr int32_t kNotReady = -8;        // device not ready or unavailable, serial ports included
constexpr int32_t kFault = -9;           // too many open files; read or write failure
constexpr int32_t kShortRead = -10;      // the end of the file came first; not a failure
constexpr int32_t kBadDeviceName = -11;  // malformed serial-port name
constexpr int32_t kAlreadyOpen = -12;    // an opening that cuts reached a file held open here

}  // namespace stl2wrl::raw
