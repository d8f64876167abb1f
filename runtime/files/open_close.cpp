#include "runtime/files/open_close.h"

#include <cstddef>
#include <optional>

#include "runtime/files/open_codes.h"
#include "runtime/files/statement_errors.h"

namespace stl2wrl {
namespace {

constexpr int64_t kDefaultRecordLength = 128;
constexpr char kEndOfFileMark = 26;  // an input file that starts with it is at its end

struct OpenPlan {
  int32_t access = 0;
  int32_t denial = 0;
  int32_t creation = raw::kCreateNever;
};

OpenPlan plan_for_mode(int32_t mode) {
  switch (mode) {
    case kModeRandom:
    case kModeBinary:
      return {raw::kRead | raw::kWrite, 0, raw::kCreateRetry};
    case kModeInput:
      return {raw::kRead, 0, raw::kCreateNever};
    case kModeOutput:
      return {raw::kWrite, 0, raw::kCreateTruncate};
    default:  // append
      return {raw::kWrite, 0, raw::kCreateAlways};
  }
}

// Access, denial and creation from the mode, then the access and lock codes.
OpenPlan plan_open(int32_t mode, int32_t access, int32_t lock) {
  OpenPlan plan = plan_for_mode(mode);
  if (access == kAccessReadWrite) plan.access = raw::kRead | raw::kWrite;
  if (access == kAccessReadOnly) plan.access = raw::kRead;
  if (access == kAccessWriteOnly) plan.access = raw::kWrite;
  if (access != kAccessNotGiven && plan.creation == raw::kCreateRetry) {
    // Creating a file that can only be read serves no one.
    plan.creation = access == kAccessReadOnly ? raw::kCreateNever : raw::kCreateAlways;
  }
  if (lock == kLockReadWrite) plan.denial = raw::kDenyRead | raw::kDenyWrite;
  if (lock == kLockRead) plan.denial = raw::kDenyRead;
  if (lock == kLockWrite) plan.denial = raw::kDenyWrite;
  return plan;
}

}  // namespace

// Checks every argument, makes room, then opens; the number is bound only
// once the mode's own set-up has succeeded.
void OpenClose::file_open(const RtString* name, int32_t mode, int32_t access, int32_t lock,
                          int32_t number, int64_t record_length, bool length_given) {
  if (errors_.error_pending()) return;
  if (mode == 0) mode = kModeRandom;
  if (mode < kModeRandom || mode > kModeAppend) return errors_.raise_error(kIllegalFunctionCall);
  if (length_given) {
    if (record_length == 0 || record_length < -1) {
      return errors_.raise_error(kIllegalFunctionCall);
    }
    length_given = record_length != -1;
  }
  const int32_t state = table_.lookup_number(number);
  if (state == -2 || number > FileTable::kHighestFileNumber) {
    return errors_.raise_error(kBadFileNumber);
  }
  if (state == 1) return errors_.raise_error(kFileAlreadyOpen);
  // Room first, so that a failure here leaves the table as it was.
  if (!table_.cover_number(number) || !table_.reserve_slot()) {
    return errors_.raise_error(kOutOfMemory);
  }

  const OpenPlan plan = plan_open(mode, access, lock);
  const int32_t index = raw_.raw_open(view(*name), plan.access, plan.denial, plan.creation);
  if (index < 0) return errors_.raise_error(open_error(index));
  if (!finish_open(index, mode, length_given ? record_length : kDefaultRecordLength)) return;
  table_.bind(number, index);
}

// The mode's own set-up after the file is open. On failure the file is
// closed again, so a failed open never leaves its number open.
bool OpenClose::finish_open(int32_t index, int32_t mode, int64_t record_length) {
  FileSlot& slot = table_.at(index);
  slot.mode = static_cast<uint8_t>(mode == kModeAppend ? kModeOutput : mode);
  slot.column = 1;
  std::optional<ErrorNumber> failure;
  if (mode == kModeRandom) {
    slot.record_length = record_length;
    slot.record_buffer.reset(static_cast<char*>(rt_alloc_zeroed(std::size_t(record_length))));
    if (!slot.record_buffer) failure = kOutOfMemory;
  } else if (mode == kModeAppend) {
    const int64_t size = raw_.raw_size(index);
    if (size > 0) raw_.raw_seek(index, size);
  } else if (mode == kModeInput && raw_.raw_size(index) > 0) {
    failure = probe_end_mark(index);
  }
  if (!failure) return true;
  raw_.raw_close(index);
  errors_.raise_error(*failure);
  return false;
}

// Reads the first byte of an input file to see whether it is the end mark,
// then goes back to the start. The error number when that read fails.
std::optional<ErrorNumber> OpenClose::probe_end_mark(int32_t index) {
  char first = 0;
  const int32_t result = raw_.raw_read(index, 0, &first, 1);
  if (result == raw::kDenied) return kPermissionDenied;
  if (result != raw::kOk && result != raw::kShortRead) return kPathFileAccessError;
  if (first == kEndOfFileMark) table_.at(index).at_end = true;
  raw_.raw_seek(index, 0);
  return std::nullopt;
}

// A close hands over what the file still holds back; when that fails the
// file is closed all the same and the close raises the write's number.
void OpenClose::file_close(int32_t number, bool number_given) {
  if (errors_.error_pending()) return;
  int32_t first_failure = raw::kOk;
  if (number_given) {
    // Negative numbers are network connections; none exist in this build.
    if (number >= 0 && table_.lookup_number(number) == 1) {
      first_failure = raw_.raw_close(table_.slot_of(number));
    }
  }
  for (int32_t n = 1; !number_given && n <= table_.highest_number(); ++n) {
    if (table_.slot_of(n) == -1) continue;
    const int32_t code = raw_.raw_close(table_.slot_of(n));
    if (first_failure == raw::kOk) first_failure = code;
  }
  if (first_failure != raw::kOk) errors_.raise_error(transfer_error(first_failure));
}

}  // namespace stl2wrl
