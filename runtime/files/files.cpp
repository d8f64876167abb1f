/*
 * Builds the numbered-file pieces over one shared table and raw layer, and returns a failed flush
 * as an error number instead of raising it.
 */
#include "runtime/files/files.h"

#include "runtime/files/statement_errors.h"

namespace stl2wrl {

Files::Files(ErrorSink& errors, StringStore& strings, VariablePool& pool, OsFileSystem& system)
    : pool_(pool),
      raw_(table_, system),
      open_close_(errors, table_, raw_),
      positioned_(errors, strings, table_, raw_),
      text_(errors, table_, raw_) {}

std::optional<ErrorNumber> Files::flush_all() {
  const int32_t code = raw_.raw_flush_all();
  if (code == raw::kOk) return std::nullopt;
  return transfer_error(code);
}

}  // namespace stl2wrl
