#include "hosts/batch_many_inputs.h"

#include <iostream>
#include <optional>

#include "runtime/values/terminal_text.h"

namespace stl2wrl {
namespace {

// DIR/<name><ending>: the input's file name without its last extension. Joined
// with '/' on every system (Windows takes it too), so the lines that name it
// read the same on both, without a joining backslash shown doubled.
std::string output_for(const std::string& out_dir, const std::string& input,
                       std::string_view ending) {
  const std::filesystem::path name = utf8_path(input).filename();
  const std::u8string joined = (utf8_path(out_dir) / name.stem()).generic_u8string();
  return std::string(joined.begin(), joined.end()).append(ending);
}

}  // namespace

std::filesystem::path utf8_path(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

ManyFiles::ManyFiles(const std::vector<std::string>& inputs, const std::string& out_dir,
                     std::string_view ending)
    : ManyFiles(inputs, [&] {
        std::vector<std::string> outputs;
        for (const std::string& input : inputs)
          outputs.push_back(output_for(out_dir, input, ending));
        return outputs;
      }()) {}

ManyFiles::ManyFiles(const std::vector<std::string>& inputs, std::vector<std::string> outputs,
                     const std::vector<std::vector<std::string>>& also_read)
    : inputs_(inputs), outputs_(std::move(outputs)) {
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    input_files_.push_back(system_files().reach(inputs_[i], NameUse::open));
    if (input_files_[i].identity) input_with_.emplace(key_of(*input_files_[i].identity), i);
    output_files_.push_back(system_files().reach(outputs_[i], NameUse::replace));
  }
  for (std::size_t i = 0; i < also_read.size(); ++i)
    for (const std::string& name : also_read[i])
      if (const NameTarget read = system_files().reach(name, NameUse::open); read.identity)
        read_by_.emplace(key_of(*read.identity), i);
}

bool ManyFiles::choose() {
  bool all_taken = true;
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    const std::string why = refusal(i);
    if (why.empty()) {
      take(i);
    } else {
      all_taken = false;
      std::cerr << terminal_safe(inputs_[i]) << ": " << why << "; not converted\n";
    }
  }
  return all_taken;
}

// Why input `i` may not convert; empty when it may. A FIFO or a device
// could hold the run for ever; an output that is an input, or that another
// conversion writes, would be lost or mixed.
std::string ManyFiles::refusal(std::size_t i) const {
  if (input_files_[i].kind == FileKind::other) return "not a regular file";
  const std::string shown_output = terminal_safe(outputs_[i]);
  const NameTarget& output = output_files_[i];
  std::optional<std::size_t> writer_before;
  if (output.identity) {
    const auto input = input_with_.find(key_of(*output.identity));
    if (input != input_with_.end()) {
      if (input->second == i) return shown_output + " is this input";
      return shown_output + " is the input " + terminal_safe(inputs_[input->second]);
    }
    // An input's own parts are left to its conversion, which refuses them itself.
    const auto [first, last] = read_by_.equal_range(key_of(*output.identity));
    for (auto reader = first; reader != last; ++reader)
      if (reader->second != i)
        return shown_output + " is a part of " + terminal_safe(inputs_[reader->second]);
    const auto written = output_file_.find(key_of(*output.identity));
    if (written != output_file_.end()) writer_before = written->second;
  }
  const auto placed = output_at_.find(output.place);
  if (placed != output_at_.end()) writer_before = placed->second;
  if (writer_before)
    return shown_output + " is also the output of " + terminal_safe(inputs_[*writer_before]);
  return {};
}

void ManyFiles::take(std::size_t i) {
  taken_.push_back(i);
  output_at_.emplace(output_files_[i].place, i);
  if (output_files_[i].identity) output_file_.emplace(key_of(*output_files_[i].identity), i);
}

}  // namespace stl2wrl
