#pragma once
// The inputs of --out-dir, each with its output, and which of them may
// convert. Each name is found as its conversion's open finds it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/files/os_file.h"

namespace stl2wrl {

// A name as a path: names are UTF-8 (on Windows the arguments arrive so),
// and a path made of plain chars would read them in the C locale's bytes
// there. On other systems the bytes pass as they are.
std::filesystem::path utf8_path(const std::string& name);

class ManyFiles {
 public:
  // `inputs` must outlive this. Each output is out_dir/<name><ending>.
  ManyFiles(const std::vector<std::string>& inputs, const std::string& out_dir,
            std::string_view ending);
  // The same with each input's output given, and the other files each
  // input reads (a scene's parts), which no other input's output may reach.
  ManyFiles(const std::vector<std::string>& inputs, std::vector<std::string> outputs,
            const std::vector<std::vector<std::string>>& also_read = {});

  // Takes each input that may convert and writes a line for each other one,
  // all before any conversion starts; false when any was refused.
  bool choose();

  const std::vector<std::size_t>& taken() const { return taken_; }
  const std::string& output(std::size_t i) const { return outputs_[i]; }

 private:
  // A file's identity as a key of the maps below.
  using FileKey = std::pair<std::uint64_t, std::uint64_t>;
  static FileKey key_of(const FileIdentity& file) { return {file.device, file.inode}; }

  std::string refusal(std::size_t i) const;
  void take(std::size_t i);

  const std::vector<std::string>& inputs_;
  std::vector<NameTarget> input_files_;
  std::vector<std::string> outputs_;
  std::vector<NameTarget> output_files_;
  std::map<FileKey, std::size_t> input_with_;     // the first input that is each file
  std::multimap<FileKey, std::size_t> read_by_;   // the inputs that read each other file
  std::map<std::string, std::size_t> output_at_;  // taken outputs by where they lead
  std::map<FileKey, std::size_t> output_file_;    // taken outputs that exist, by file
  std::vector<std::size_t> taken_;
};

}  // namespace stl2wrl
