// stl2wrl-batch: the same program on a host without a window. It types the
// two file names at the prompts as a person would, answers error reports from
// the command line's choice, and presses a key at the closing prompt. The
// options that change the output convert directly instead, and --out-dir
// converts many files, each in a process of its own.

#include <iostream>

#include "hosts/batch_direct_run.h"
#include "hosts/batch_many_files.h"
#include "hosts/batch_options.h"
#include "hosts/batch_program_run.h"
#include "hosts/batch_reports.h"
#include "hosts/host_os.h"
#include "runtime/frame/message_box.h"
#include "runtime/frame/process_end.h"

int main(int argc, char** argv) {
  using namespace stl2wrl;
  os::open_missing_standard_streams();
  // Memory that runs out before the runtime exists takes the same fatal end.
  HeadlessMessageBoxes early_boxes(std::cerr, false);
  ExitWithStatus early_end(kStatusFatal);
  const LackOfMemoryEnd lack_of_memory(early_boxes, early_end);
  const Options options = parse_options(argc, argv);
  if (options.parent) os::end_with_parent(*options.parent);
  if (options.out_dir) return convert_many(options);
  if (options.direct) convert_directly(options);
  convert_in_program(options);
}
