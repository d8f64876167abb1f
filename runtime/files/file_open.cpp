#include <string>

#include "runtime/files/file_table.h"
#include "runtime/files/serial_name.h"

namespace stl2wrl {
namespace {

constexpr int64_t kDefaultRecordLength = 128;
constexpr char kEndOfFileMark = 26;  // an input file that starts with it is at its end

// Error numbers of the statements.
constexpr int32_t kIllegalFunctionCall = 5;
constexpr int32_t kOutOfMemory = 7;
constexpr int32_t kBadFileNumber = 52;
constexpr int32_t kFileNotFound = 53;
constexpr int32_t kFileAlreadyOpen = 55;
constexpr int32_t kBadFileName = 64;
constexpr int32_t kDeviceUnavailable = 68;
constexpr int32_t kPermissionDenied = 70;
constexpr int32_t kPathFileAccessError = 75;
constexpr int32_t kPathNotFound = 76;

int32_t open_error(int32_t code) {
  switch (code) {
    case raw::kPathNotFound:
      return kPathNotFound;
    case raw::kDenied:
      return kPermissionDenied;
    case raw::kNotReady:
      return kDeviceUnavailable;
    case raw::kBadDeviceName:
      return kBadFileName;
    default:
      return kFileNotFound;
  }
}

struct OpenPlan {
  int32_t access = 0;
  int32_t denial = 0;
  int32_t creation = kCreateNever;
};

// Access, denial and creation from the mode, then the access and lock codes.
OpenPlan plan_open(int32_t mode, int32_t access, int32_t lock) {
  OpenPlan plan;
  switch (mode) {
    case kModeRandom:
    case kModeBinary:
      plan = {kAccessRead | kAccessWrite, 0, kCreateRetry};
      break;
    case kModeInput:
      plan = {kAccessRead, 0, kCreateNever};
      break;
    case kModeOutput:
      plan = {kAccessWrite, 0, kCreateTruncate};
      break;
    default:  // append
      plan = {kAccessWrite, 0, kCreateAlways};
      break;
  }
  if (access == 1) plan.access = kAccessRead | kAccessWrite;
  if (access == 2) plan.access = kAccessRead;
  if (access == 3) plan.access = kAccessWrite;
  if (access != 0 && plan.creation == kCreateRetry) {
    // Creating a file that can only be read serves no one.
    plan.creation = access == 2 ? kCreateNever : kCreateAlways;
  }
  if (lock == 2) plan.denial = kDenyRead | kDenyWrite;
  if (lock == 3) plan.denial = kDenyRead;
  if (lock == 4) plan.denial = kDenyWrite;
  return plan;
}

// Opens with the slot's access and denial; creation 3 then retries
// read-only and write-only, keeping the slot's flags in step with each try.
int32_t open_plain_file(FileSlot& slot, const std::string& path, int32_t creation) {
  OpenRequest request{slot.readable,
                      slot.writable,
                      slot.deny_read,
                      slot.deny_write,
                      creation != kCreateNever,
                      creation == kCreateTruncate};
  int32_t result = slot.handle.open(path, request);
  if (result != raw::kOk && creation == kCreateRetry) {
    slot.readable = request.read = true;
    slot.writable = request.write = false;
    result = slot.handle.open(path, request);
  }
  if (result != raw::kOk && creation == kCreateRetry) {
    slot.readable = request.read = false;
    slot.writable = request.write = true;
    result = slot.handle.open(path, request);
  }
  return result;
}

}  // namespace

void FileTable::file_open(const RtString* name, int32_t mode, int32_t access, int32_t lock,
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
  const int32_t state = lookup_number(number);
  if (state == -2 || number > kHighestFileNumber) return errors_.raise_error(kBadFileNumber);
  if (state == 1) return errors_.raise_error(kFileAlreadyOpen);
  // Room first, so that a failure here leaves the table as it was.
  if (!cover_number(number) || !reserve_slot()) return errors_.raise_error(kOutOfMemory);

  const OpenPlan plan = plan_open(mode, access, lock);
  const int32_t index = raw_open(view(*name), plan.access, plan.denial, plan.creation);
  if (index < 0) return errors_.raise_error(open_error(index));
  if (!finish_open(index, mode, length_given ? record_length : kDefaultRecordLength)) return;
  map_[number] = index;
  slots_[index]->number = number;
}

// The mode's own set-up after the file is open. On failure the file is
// closed again, so a failed open never leaves its number open.
bool FileTable::finish_open(int32_t index, int32_t mode, int64_t record_length) {
  FileSlot& slot = *slots_[index];
  slot.mode = static_cast<uint8_t>(mode == kModeAppend ? kModeOutput : mode);
  slot.column = 1;
  int32_t failure = 0;
  if (mode == kModeRandom) {
    slot.record_length = record_length;
    slot.record_buffer.reset(static_cast<char*>(rt_alloc_zeroed(std::size_t(record_length))));
    if (!slot.record_buffer) failure = kOutOfMemory;
  } else if (mode == kModeAppend) {
    const int64_t size = raw_size(index);
    if (size > 0) raw_seek(index, size);
  } else if (mode == kModeInput && raw_size(index) > 0) {
    char first = 0;
    const int32_t result = raw_read(index, 0, &first, 1);
    if (result == raw::kDenied) {
      failure = kPermissionDenied;
    } else if (result != raw::kOk && result != raw::kShortRead) {
      failure = kPathFileAccessError;
    } else {
      if (first == kEndOfFileMark) slot.at_end = true;
      raw_seek(index, 0);
    }
  }
  if (failure == 0) return true;
  raw_close(index);
  errors_.raise_error(failure);
  return false;
}

void FileTable::file_close(int32_t number, bool number_given) {
  if (errors_.error_pending()) return;
  if (number_given) {
    // Negative numbers are network connections; none exist in this build.
    if (number >= 0 && lookup_number(number) == 1) raw_close(map_[number]);
    return;
  }
  for (int32_t n = 1; n <= highest_; ++n) {
    if (map_[n] != -1) raw_close(map_[n]);
  }
}

int32_t FileTable::raw_open(std::string_view name, int32_t access_bits, int32_t denial_bits,
                            int32_t creation) {
  const std::string path(name.substr(0, name.find('\0')));  // the system stops at a NUL
  const int32_t index = take_slot();
  if (index < 0) return raw::kFault;  // no room for another file
  FileSlot& slot = *slots_[index];
  slot.readable = (access_bits & kAccessRead) != 0;
  slot.writable = (access_bits & kAccessWrite) != 0;
  slot.deny_read = (denial_bits & kDenyRead) != 0;
  slot.deny_write = (denial_bits & kDenyWrite) != 0;

  int32_t result = raw::kOk;
  switch (classify_device_name(path)) {
    case DeviceName::serial_port:
      result = raw::kNotReady;  // this build has no serial-port service
      break;
    case DeviceName::malformed_serial_port:
      result = raw::kBadDeviceName;
      break;
    case DeviceName::plain_file:
      result = open_plain_file(slot, path, creation);
      break;
  }
  if (result != raw::kOk) {
    release_slot(index);
    return result;
  }
  slot.open = true;
  return index;
}

int32_t FileTable::raw_close(int32_t index) {
  FileSlot* slot = open_slot(index);
  if (slot == nullptr) return raw::kNotOpen;
  release_slot(index);
  slot->record_buffer.reset();
  slot->handle.close();
  return raw::kOk;
}

// Positions live in the slot and every transfer names its offset, so moving
// needs no system call; only a file without positions (a pipe) refuses.
int32_t FileTable::raw_seek(int32_t index, int64_t offset) {
  FileSlot* slot = open_slot(index);
  if (slot == nullptr) return raw::kNotOpen;
  if (offset < 0) return raw::kNegative;
  if (!slot->handle.can_seek()) return raw::kRefused;
  slot->position = offset;
  return raw::kOk;
}

int64_t FileTable::raw_tell(int32_t index) const {
  const FileSlot* slot = open_slot(index);
  return slot ? slot->position : raw::kNotOpen;
}

int64_t FileTable::raw_size(int32_t index) const {
  const FileSlot* slot = open_slot(index);
  if (slot == nullptr) return raw::kNotOpen;
  const int64_t size = slot->handle.size();
  return size < 0 ? raw::kRefused : size;
}

}  // namespace stl2wrl
