#pragma once
// The error numbers the runtime raises and the program logic raises itself,
// named once for every layer. The numbers are the program's own vocabulary:
// reports show them, so none may change.

#include <cstdint>

namespace stl2wrl {

enum ErrorNumber : int32_t {
  // Reported in the Yes/No box.
  kIllegalFunctionCall = 5,
  kOutOfMemory = 7,
  kSubscriptOutOfRange = 9,
  kBadFileNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kBadRecordLength = 59,
  kInputPastEndOfFile = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
  kInvalidHandle = 258,

  // Fatal: a box with OK, then the end of the process.
  kDivisionByZero = 11,
  kNoMemoryForPageTable = 502,
  kNoMemoryForPageFreeStack = 503,
  kPoolBlockFull = 504,
  kStringFreeStackFull = 508,
  kLowStringListFull = 509,
  kHeapStringListFull = 510,
  kTemporaryListFull = 511,
  kTextHeapFull = 512,
  kLowStringAreaFull = 513,
  kLocatorsHitStrings = 514,
  kNoRoomForFixedLocator = 515,
  kNoMemoryForSnapshot = 516,
  kNoMemoryForWorkPage = 517,
};

}  // namespace stl2wrl
