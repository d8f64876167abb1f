#pragma once
// The file layer's only door to the operating system: one open file, and the
// file system that opens them. The portable side owns this seam; a platform
// folder fills it in, and a test or a fuzzer may put its own beneath the
// table, or wrap the system's (a write-behind buffer, a fault injector).
// Failures cross it as raw result codes (raw_codes.h): each platform turns
// its own error values into those classes once, in one table.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/files/raw_codes.h"

namespace stl2wrl {

// Which file an opening reaches, whatever name it was opened by: two
// openings with the same identity see one file's bytes.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The files an opener holds open already, known by their identity.
class HeldFiles {
 public:
  virtual bool holds(const FileIdentity& file) const = 0;

 protected:
  ~HeldFiles() = default;  // never owned through this type
};

// What an opening asks for. The denial bits hold off other openings of the
// same file, in this process or another one, for as long as this one lasts.
// A file that is cut is cut only once the denials of others have let it in,
// and never while the opener holds it open under another opening: cutting
// it would destroy what that opening reads or wrote.
struct OpenRequest {
  bool read = false;
  bool write = false;
  bool deny_read = false;
  bool deny_write = false;
  bool create = false;             // open or create; otherwise existing files only
  bool truncate_nonempty = false;  // cut a file that is not empty to length 0
  // Asked only by an opening that cuts: a regular file it holds is refused
  // with raw::kAlreadyOpen, whatever its size. None: nothing is held.
  const HeldFiles* held = nullptr;
};

// What the system said of a failure, beside its raw class, for a host that
// tells the cause in words; the program's own reports go by the class alone.
enum class FailureCause : uint8_t {
  unknown,
  no_space,             // the disk, or the user's share of it, is full
  size_limit,           // the file reached the size a file may have
  no_reader,            // a pipe or a FIFO that nobody reads any more
  device_fault,         // the device failed to move the bytes
  name_too_long,        // the name, or a component of it, is too long
  empty_name,           // there is no name at all
  folder,               // the name is a folder, not a file
  too_many_open_files,  // this process or the system has no descriptor left
  no_memory,            // the system has no memory for the call
  read_only,            // the file system is mounted read-only
};

// Outcome of a transfer: raw::kOk or a raw result code, and the bytes moved
// before the end of the file or the failure.
struct TransferResult {
  int32_t code = raw::kOk;
  uint64_t count = 0;
  FailureCause cause = FailureCause::unknown;
};

// One open file. Destroying it closes it; a failure to close is nobody's to
// report.
class OsFile {
 public:
  virtual ~OsFile() = default;

  // False for a file without positions (a pipe): offsets are then ignored.
  virtual bool can_seek() const = 0;
  // Bytes in the file, or a negative raw code when the system cannot tell.
  virtual int64_t size() = 0;
  // Move `count` bytes at the 0-based `offset`. A read stops early only at
  // the end of the file; a write that stops early answers raw::kShortWrite.
  // Reads of a file that can seek may run on several threads at once.
  virtual TransferResult read_at(int64_t offset, char* destination, uint64_t count) = 0;
  virtual TransferResult write_at(int64_t offset, const char* source, uint64_t count) = 0;
  // The file this opening reaches; none when the system cannot tell.
  virtual std::optional<FileIdentity> identity() const = 0;

  // A wrapper that holds bytes back (a write-behind buffer, a read-ahead
  // window) hands its pending writes to the file, answering raw::kOk or the
  // code of the failed write, and forgets what it read ahead. A plain file
  // holds nothing back.
  virtual int32_t flush() { return raw::kOk; }
  virtual void forget_read_ahead() {}
};

// What a name is given for. A name given to be replaced (by an opening that
// cuts) never reaches an existing file of another name: where the file is
// missing as written, it is made as written.
enum class NameUse { open, replace };

inline NameUse use_of(const OpenRequest& request) {
  return request.truncate_nonempty ? NameUse::replace : NameUse::open;
}

// What a name reaches. `missing` also when the system will not say.
enum class FileKind { missing, regular, folder, other };

struct NameTarget {
  FileKind kind = FileKind::missing;
  // Set when the file exists and the system can tell.
  std::optional<FileIdentity> identity;
  // Where the name leads, as the system is given it: two names with one
  // place reach one file, also once a missing one is made.
  std::string place;
};

// `file` is set exactly when `code` is raw::kOk.
struct OpenResult {
  int32_t code = raw::kOk;
  std::unique_ptr<OsFile> file;
  FailureCause cause = FailureCause::unknown;
};

class OsFileSystem {
 public:
  // Opens `name` (its bytes up to the first NUL). "\" and "/" both separate
  // folders and letter case does not matter, as on Windows; a system whose
  // names keep case and "\" finds each component as written first. On
  // failure nothing stays open and `code` is the raw class: kNotFound,
  // kPathNotFound, kDenied, kNotReady, kFault or kAlreadyOpen.
  virtual OpenResult open(std::string_view name, const OpenRequest& request) = 0;
  // Which file `name` reaches when it is given for `use`, found exactly as
  // `open` finds it but without opening anything, so that a file nobody may
  // read still answers. Links are followed. The guards that keep a
  // conversion's own files apart ask this, never the name as written.
  virtual NameTarget reach(std::string_view name, NameUse use) = 0;

 protected:
  ~OsFileSystem() = default;  // never owned through this type
};

// The file system of the platform this build links (platform/<system>/).
// Alive for the whole process.
OsFileSystem& system_files();

}  // namespace stl2wrl
