#include "hosts/batch_scene.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "hosts/batch_files.h"
#include "hosts/batch_many_inputs.h"
#include "hosts/batch_reports.h"
#include "pipeline/output_formats.h"
#include "runtime/values/terminal_text.h"

namespace stl2wrl {
namespace {

// Kept in the order written: options given twice on a command line take the
// last, and a scene's keys are set in the order they stand.
using Json = nlohmann::ordered_json;

// A scene is a description, not a model: a file this large is no scene.
constexpr std::uint64_t kMostSceneBytes = 64u << 20;
constexpr std::uint64_t kReadChunk = 1u << 16;

std::string quoted_key(const std::string& key) {
  std::string text = "\"";
  text += terminal_safe(key, kQuotedWordBytes);
  text += '"';
  return text;
}

// A byte iterator that leaves, where the parser can be asked, how far the
// parser has read: the JSON library tells no key's place itself.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char** read_to) : at_(at), read_to_(read_to) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    *read_to_ = ++at_;
    return *this;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  const char** read_to_;
};

// Each key of an object by the object it stands in and its name: the
// object's map is held on the heap, so its address stays as values move.
using KeyPlaces = std::map<std::pair<const void*, std::string>, std::size_t>;

// Builds the document as the library's own reader would, noting where each
// key starts and refusing a key given twice in one object.
class SceneSax final : public nlohmann::json_sax<Json> {
 public:
  SceneSax(const char* text, const char* const* read_to) : text_(text), read_to_(read_to) {}

  Json document;
  KeyPlaces places;
  std::size_t error_at = 0;
  std::string error;

  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(number_integer_t value) override { return add(value); }
  bool number_unsigned(number_unsigned_t value) override { return add(value); }
  bool number_float(number_float_t value, const string_t&) override { return add(value); }
  bool string(string_t& value) override { return add(std::move(value)); }
  bool binary(binary_t& value) override { return add(Json::binary(std::move(value))); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    const std::size_t at = key_start();
    const Json& object = *open_.back();
    if (object.contains(name)) {
      error_at = at;
      error = quoted_key(name) + " is given twice";
      return false;
    }
    places.emplace(std::pair(&object.get_ref<const Json::object_t&>(), name), at);
    key_ = std::move(name);
    return true;
  }

  // `byte` counts to the end of what the parser had read when it failed.
  bool parse_error(std::size_t byte, const std::string&,
                   const nlohmann::detail::exception& failure) override {
    error_at = byte > 0 ? byte - 1 : 0;
    error = "not JSON: " + without_position(failure.what());
    return false;
  }

 private:
  // The key just read ends at its closing quote; its opening one is the
  // last quote before that with no backslash escaping it.
  std::size_t key_start() const {
    std::size_t at = std::size_t(*read_to_ - text_) - 1;
    while (at > 0) {
      --at;
      if (text_[at] != '"') continue;
      std::size_t backslashes = 0;
      while (backslashes < at && text_[at - 1 - backslashes] == '\\') ++backslashes;
      if (backslashes % 2 == 0) break;
    }
    return at;
  }

  // The library's message names its own line and column; ours come first.
  static std::string without_position(const std::string& what) {
    const std::size_t column = what.find("column ");
    const std::size_t colon = what.find(": ", column == what.npos ? 0 : column);
    return colon == what.npos ? what : what.substr(colon + 2);
  }

  Json* add(Json value) {
    if (open_.empty()) {
      document = std::move(value);
      return &document;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    return &(container[key_] = std::move(value));
  }
  bool open(Json value) {
    open_.push_back(add(std::move(value)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  const char* text_;
  const char* const* read_to_;
  std::vector<Json*> open_;  // the objects and arrays not closed yet, outermost first
  std::string key_;
};

// What the scene's file holds, read and parsed; `error` with its place.
struct Scene {
  std::string path;
  std::string text;
  Json document;
  KeyPlaces places;
  std::string error;

  // "FILE:LINE:COLUMN" of the byte at `offset`, counted from 1 as the
  // library counts them.
  std::string place(std::size_t offset) const {
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i)
      if (text[i] == '\n') ++line, line_start = i + 1;
    return terminal_safe(path) + ":" + std::to_string(line) + ":" +
           std::to_string(offset - line_start + 1);
  }
  std::string place_of(const Json& object, const std::string& key) const {
    const auto found = places.find({&object.get_ref<const Json::object_t&>(), key});
    return place(found == places.end() ? 0 : found->second);
  }
};

// The scene's bytes through the file layer, as every name is opened.
bool read_text(Scene& scene) {
  OpenResult opened = batch_files().open(scene.path, OpenRequest{.read = true});
  if (!opened.file) {
    scene.error = terminal_safe(scene.path) + ": cannot read the scene file";
    return false;
  }
  for (std::uint64_t offset = 0;;) {
    if (offset > kMostSceneBytes) {
      scene.error = terminal_safe(scene.path) + ": too large for a scene file";
      return false;
    }
    scene.text.resize(offset + kReadChunk);
    const TransferResult read =
        opened.file->read_at(std::int64_t(offset), scene.text.data() + offset, kReadChunk);
    offset += read.count;
    scene.text.resize(offset);
    if (read.code != raw::kOk) {
      scene.error = terminal_safe(scene.path) + ": cannot read the scene file";
      return false;
    }
    if (read.count < kReadChunk) return true;
  }
}

Scene parsed_scene(const std::string& path) {
  Scene scene;
  scene.path = path;
  if (!read_text(scene)) return scene;
  const char* read_to = scene.text.data();
  SceneSax sax(scene.text.data(), &read_to);
  const CountingIterator first(scene.text.data(), &read_to);
  const CountingIterator last(scene.text.data() + scene.text.size(), &read_to);
  if (!Json::sax_parse(first, last, &sax)) {
    scene.error = scene.place(sax.error_at) + ": " + sax.error;
    return scene;
  }
  scene.document = std::move(sax.document);
  scene.places = std::move(sax.places);
  if (!scene.document.is_object()) scene.error = scene.place(0) + ": a scene is a JSON object";
  return scene;
}

[[noreturn]] void scene_error(const std::string& why) {
  std::cerr << "stl2wrl-batch: " << why << '\n';
  std::exit(kStatusErrorReported);
}

std::string shown(const Json& value) {
  return terminal_safe(value.dump(), kQuotedWordBytes);
}

// A value as the option's argument in its own text: a list's items joined
// by commas ("color": [1, 1, 1] is --color 1,1,1); none for any other type.
std::optional<std::string> argument_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return value.dump();
  if (!value.is_array() || value.empty()) return std::nullopt;
  std::string text;
  for (const Json& item : value) {
    const std::optional<std::string> one = item.is_array() ? std::nullopt : argument_text(item);
    if (!one) return std::nullopt;
    text.append(text.empty() ? "" : ",").append(*one);
  }
  return text;
}

// A name of the scene as it is reached from the current folder: one that
// is relative starts at the scene's folder.
std::string from_scene_folder(const Scene& scene, const std::string& name) {
  const std::filesystem::path named = utf8_path(name);
  const std::filesystem::path folder = utf8_path(scene.path).parent_path();
  if (named.is_absolute() || named.has_root_directory() || folder.empty()) return name;
  const std::u8string joined = (folder / named).generic_u8string();
  return std::string(joined.begin(), joined.end());
}

// Why `key` sets nothing at `level`: it names no option, or one that
// belongs at the other level.
std::string no_option_why(const std::string& key, SceneLevel level) {
  const bool in_part = level == SceneLevel::part;
  if (!scene_option(key, in_part ? SceneLevel::model : SceneLevel::part))
    return "unknown key " + quoted_key(key);
  return quoted_key(key) + (in_part ? " applies to every part: give it at the top of the scene"
                                    : " is a part option: give it in a part");
}

// One key that names an option: set as the command line would set it.
void take_option(Options& options, const Scene& scene, const Json& object, const std::string& key,
                 SceneLevel level) {
  const std::string place = scene.place_of(object, key);
  const std::optional<SceneOption> option = scene_option(key, level);
  if (!option) scene_error(place + ": " + no_option_why(key, level));
  const Json& value = object[key];
  if (option->needed.empty()) {
    if (!value.is_boolean())
      scene_error(place + ": " + quoted_key(key) + " needs true or false, not " + shown(value));
    if (value.get<bool>()) set_scene_option(options, option->name, "", place);
    return;
  }
  const std::optional<std::string> argument = argument_text(value);
  if (!argument)
    scene_error(place + ": " + quoted_key(key) + " needs " + std::string(option->needed) +
                ", not " + shown(value));
  set_scene_option(options, option->name, *argument, place);
}

// A string key's value, refused with its place when it is not one.
std::string string_of(const Scene& scene, const Json& object, const std::string& key) {
  const Json& value = object[key];
  if (!value.is_string() || value.get<std::string>().empty())
    scene_error(scene.place_of(object, key) + ": " + quoted_key(key) + " needs a file name, not " +
                shown(value));
  return value.get<std::string>();
}

// "text-stl" in a part: that file alone read as text where it is text.
void take_part_form(Options& options, const Scene& scene, const Json& part, const std::string& key) {
  const Json& value = part[key];
  if (!value.is_boolean())
    scene_error(scene.place_of(part, key) + ": " + quoted_key(key) + " needs true or false, not " +
                shown(value));
  if (value.get<bool>()) options.next_part.form = pipeline::StlForm::detect;
}

// "solids": for each solid of a text part, by its name, part options over
// its file's. Each goes through its option's own row and check.
void take_solids(Options& options, const Scene& scene, const Json& part, const std::string& key) {
  const Json& solids = part[key];
  if (!solids.is_object())
    scene_error(scene.place_of(part, key) + ": " + quoted_key(key) +
                " needs an object of solids by their names, not " + shown(solids));
  for (const auto& [solid, look] : solids.items()) {
    if (!look.is_object())
      scene_error(scene.place_of(solids, solid) + ": the solid " + quoted_key(solid) +
                  " needs an object of part options, not " + shown(look));
    Options own;
    for (const auto& item : look.items()) take_option(own, scene, look, item.key(), SceneLevel::part);
    options.next_part.solids[solid] = {.diffuse = own.next_part.diffuse,
                                       .material = own.next_part.material,
                                       .transparency = own.next_part.transparency,
                                       .name = own.next_part.name};
  }
}

// A part: its options, then its file, which must be there.
void take_part(Options& options, const Scene& scene, const Json& part, std::size_t number,
               const std::string& parts_place) {
  if (!part.is_object())
    scene_error(parts_place + ": part " + std::to_string(number) + " is not a JSON object");
  std::optional<std::string> file;
  for (const auto& [key, value] : part.items()) {
    if (key == "text-stl") {
      take_part_form(options, scene, part, key);
      continue;
    }
    if (key == "solids") {
      take_solids(options, scene, part, key);
      continue;
    }
    if (key != "file") {
      take_option(options, scene, part, key, SceneLevel::part);
      continue;
    }
    file = from_scene_folder(scene, string_of(scene, part, key));
    const FileKind kind = batch_files().reach(*file, NameUse::open).kind;
    if (kind == FileKind::missing || kind == FileKind::folder)
      scene_error(scene.place_of(part, key) + ": \"file\": " + terminal_safe(*file) +
                  (kind == FileKind::missing ? " cannot be found" : " is a folder"));
  }
  if (!file) scene_error(parts_place + ": part " + std::to_string(number) + " has no \"file\"");
  options.next_part.path = *file;
  options.parts.push_back(std::move(options.next_part));
  options.next_part = {};
}

SceneOutput refused_with(std::string why) {
  SceneOutput refused;
  refused.error = std::move(why);
  return refused;
}

// Each part's "file" that is a name, as the conversion will reach it.
std::vector<std::string> part_files(const Scene& scene) {
  std::vector<std::string> files;
  const Json& top = scene.document;
  if (!top.contains("parts") || !top["parts"].is_array()) return files;
  for (const Json& part : top["parts"])
    if (part.is_object() && part.contains("file") && part["file"].is_string())
      files.push_back(from_scene_folder(scene, part["file"].get<std::string>()));
  return files;
}

}  // namespace

void take_scene(Options& options, const std::optional<std::string>& output) {
  const Scene scene = parsed_scene(*options.scene);
  if (!scene.error.empty()) scene_error(scene.error);
  const Json& top = scene.document;
  for (const auto& [key, value] : top.items()) {
    if (key == "output") {
      options.output_path = from_scene_folder(scene, string_of(scene, top, key));
    } else if (key == "parts") {
      const std::string place = scene.place_of(top, key);
      if (!value.is_array() || value.empty())
        scene_error(place + ": \"parts\" needs a list of parts, not " + shown(value));
      for (std::size_t i = 0; i < value.size(); ++i)
        take_part(options, scene, value[i], i + 1, place);
    } else {
      take_option(options, scene, top, key, SceneLevel::model);
    }
  }
  if (output) options.output_path = *output;
  if (options.parts.empty())
    scene_error(terminal_safe(scene.path) + ": the scene has no \"parts\"");
  if (options.output_path.empty())
    scene_error(terminal_safe(scene.path) +
                ": the scene has no \"output\", and no OUTPUT was given");
  // The scene is an input of the run too: an output that reaches it would
  // put the model where the scene was.
  const NameTarget scene_file = batch_files().reach(scene.path, NameUse::open);
  const NameTarget output_file = batch_files().reach(options.output_path, NameUse::replace);
  if (scene_file.identity && scene_file.identity == output_file.identity)
    scene_error(terminal_safe(options.output_path) + ": is the scene file; not converted");
  options.assemble = true;
  options.direct = true;
}

SceneOutput scene_output(const std::string& path, const std::string& out_dir) {
  const Scene scene = parsed_scene(path);
  if (!scene.error.empty()) return refused_with(scene.error);
  const Json& top = scene.document;
  std::filesystem::path name = utf8_path(path).stem();
  if (top.contains("output")) {
    const Json& output = top["output"];
    name = output.is_string() ? utf8_path(output.get<std::string>()).filename() : "";
    if (name.empty())
      return refused_with(scene.place_of(top, "output") + ": \"output\" needs a file name, not " +
                          shown(output));
  } else {
    // An unknown format is left to the conversion, which names it.
    const Json& format = top.contains("format") ? top["format"] : Json("");
    const pipeline::OutputFormat* named =
        format.is_string() ? pipeline::format_named(format.get<std::string>()) : nullptr;
    const pipeline::OutputFormat* chosen = named ? named : pipeline::output_format("");
    const std::u8string ending(chosen->ending.begin(), chosen->ending.end());
    name += ending;
  }
  const std::u8string joined = (utf8_path(out_dir) / name).generic_u8string();
  return {std::string(joined.begin(), joined.end()), "", part_files(scene)};
}

}  // namespace stl2wrl
