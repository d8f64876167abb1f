#include "runtime/files/files.h"

namespace stl2wrl {

Files::Files(ErrorSink& errors, StringStore& strings, VariablePool& pool, OsFileSystem& system)
    : pool_(pool),
      raw_(table_, system),
      open_close_(errors, table_, raw_),
      positioned_(errors, strings, table_, raw_),
      text_(errors, table_, raw_) {}

}  // namespace stl2wrl
