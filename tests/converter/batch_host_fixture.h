#pragma once
// The headless host run as a process in a folder of its own, on small STL
// files made there: its status, standard output and standard error.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/converter/stl_fixture.h"
#include "tests/fresh_folder.h"
#include "tests/platform/run_program.h"

namespace stl2wrl::testing {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

class BatchHostTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = fresh_folder("stl2wrl-batch-"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs the host in the test folder with the given arguments; its standard
  // output and error go to files read back as the text it wrote.
  Result run(const std::vector<std::string>& args) {
    const std::string out_path = path(".stdout"), err_path = path(".stderr");
    Result result;
    result.status = run_program(STL2WRL_BATCH, args, {dir_.string(), out_path, err_path});
    result.out = written_text(read_file(out_path));
    result.err = written_text(read_file(err_path));
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return result;
  }

  Result convert(const std::string& stl, const std::vector<std::string>& extra = {}) {
    write_file(path("in.stl"), stl);
    std::vector<std::string> args = extra;
    args.push_back("in.stl");
    args.push_back("out.wrl");
    return run(args);
  }

  std::filesystem::path dir_;
};

}  // namespace stl2wrl::testing
