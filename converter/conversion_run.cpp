#include "converter/conversion_run.h"

#include <initializer_list>
#include <string>

#include "converter/face_index_writer.h"
#include "formats/stl_layout.h"
#include "formats/vrml_lines.h"
#include "runtime/files/open_codes.h"

namespace stl2wrl {
namespace {

constexpr int32_t kInputFile = 12;
constexpr int32_t kOutputFile = 13;

// The program's file positions count from 1.
constexpr double kCountPosition = stl::kCountOffset + 1;
constexpr int32_t kValueBytes = int32_t(stl::kValueBytes);
constexpr int32_t kValuesPerFacet = int32_t(stl::kValuesPerFacet);
constexpr double kAttributeBytes = stl::kAttributeBytes;

// Progress units of one facet in each of the two facet loops.
constexpr int64_t kPointUnits = 3;
constexpr int64_t kIndexUnits = 1;
constexpr int64_t kUnitsPerFacet = kPointUnits + kIndexUnits;
constexpr int64_t kFacetsPerProgressStep = 1024;

constexpr PrintItem kCommaAndLineEnd = PrintItem::literal(",", true);

// The record of one counted loop: start, end, step and direction.
struct LoopControl {
  double start;
  double end;
  double step;
  bool downward;
};

// Made on first use, not before main: memory that runs out then has no
// orderly end yet.
const std::string& banner_contact() {
  static const std::string text = std::string("Software by Tavrinock ") + vrml::kAuthorContact;
  return text;
}

class ConversionRun {
 public:
  ConversionRun(Services& services, WorkProgress& progress) : s_(services), progress_(progress) {}
  [[noreturn]] void run();

 private:
  void create_variables();
  void end_of(uint32_t line) { s_.statement_end(mark_, line); }
  // No statement of the facet loops makes a temporary string, so each ends
  // with the check alone and a pass has nothing to let go of.
  void end_plain(uint32_t line) { s_.plain_statement_end(line); }

  // Statement forms.
  void print(std::initializer_list<RtString*> items, uint32_t line);
  void print_literal(const char* text, uint32_t line) { print({s_.literal_cstring(text)}, line); }
  void input_line(RtString* target, uint32_t line);
  void write_line(const char* text, uint32_t line);
  void read_facet_value(uint32_t line);
  void read_facet_count(uint32_t line);
  void write_vertex();
  void store_facet_value(PoolVar<float> subscript, float value);
  float facet_value(float subscript);

  // Counted loops from 1 to `end`; the loop line's check runs once per pass.
  template <typename Body>
  void counted_loop(uint32_t line, double end, PoolVar<float> counter, Body body);
  template <typename Body>
  void facet_loop(uint32_t line, int64_t units_per_facet, Body body);

  Services s_;  // a copy: one load less on every statement's way to the runtime
  WorkProgress& progress_;
  uint32_t mark_ = 0;

  RtString* input_name_ = nullptr;
  RtString* output_name_ = nullptr;
  PoolVar<int32_t> facet_count_;
  PoolVar<double> read_position_;
  PoolVar<float> read_value_;
  ArrayDescriptor* facet_values_ = nullptr;
  PoolVar<float> vertex_x_, vertex_y_, vertex_z_;
  PoolVar<float> facet_counter_, value_counter_, vertex_counter_;
  PoolVar<int16_t> line_entries_;
  PoolVar<int64_t> first_vertex_;  // wide, so that 3 x any count cannot wrap
  ByteElement* count_element_ = nullptr;
  ByteElement* value_element_ = nullptr;
};

void ConversionRun::run() {
  apply_floating_point_setting();
  install_arithmetic_fault_handler(s_.runtime().errors);
  mark_ = s_.temporaries_mark();
  create_variables();

  print_literal(" ", 53);
  print_literal(banner_contact().c_str(), 54);
  print_literal("Input files and output files must be 8 character prefix and ", 55);
  print_literal("3 character suffix (DOS standard). ", 56);
  print_literal(" Beta software use at your own risk.", 57);
  print_literal(" ", 58);
  print_literal(" STL to Virtual Reality Modeling Language (WRL) 2.0 Utility", 59);
  print_literal(" ", 60);
  print({}, 62);
  print_literal(" ENTER STL (.STL) file: ", 63);
  input_line(input_name_, 64);
  print_literal(" ENTER Virtual Reality Modeling Language (.WRL) file (output): ", 65);
  input_line(output_name_, 66);
  print({}, 67);
  print({}, 68);

  s_.file_open(input_name_, kModeBinary, kAccessReadOnly, 0, kInputFile, 0, false);
  end_of(70);
  s_.file_open(output_name_, kModeOutput, kAccessWriteOnly, 0, kOutputFile, 0, false);
  end_of(71);
  print({s_.literal_cstring(" "), input_name_, s_.literal_cstring(" > "), output_name_}, 73);

  facet_count_.set(0);
  end_of(75);
  read_position_.set(kCountPosition);
  end_of(76);
  read_facet_count(78);
  read_position_.set(read_position_.get() + kValueBytes);
  end_of(79);

  write_line(vrml::kHeaderLine, 82);
  write_line(vrml::kContactLine, 83);
  write_line(vrml::kBlankLine, 84);
  write_line(vrml::kTransformOpen, 85);
  write_line(vrml::kScaleLine, 88);
  write_line(vrml::kChildrenOpen, 90);
  write_line(vrml::kShapeOpen, 91);
  write_line(vrml::kAppearanceField, 92);
  write_line(vrml::kAppearanceOpen, 93);
  write_line(vrml::kMaterialField, 94);
  write_line(vrml::kMaterialOpen, 95);
  write_line(vrml::kDiffuseLine, 98);
  write_line(vrml::kSpecularLine, 99);
  write_line(vrml::kMaterialClose, 100);
  write_line(vrml::kAppearanceClose, 101);
  write_line(vrml::kGeometryField, 102);
  write_line(vrml::kFaceSetOpen, 103);
  write_line(vrml::kCoordField, 104);
  write_line(vrml::kCoordinateOpen, 105);
  write_line(vrml::kPointOpen, 106);

  const int64_t facets = stl::facets_said(facet_count_.get());
  progress_.begin(kUnitsPerFacet * facets, facets);
  facet_loop(111, kPointUnits, [&] {
    counted_loop(112, kValuesPerFacet, value_counter_, [&] {
      read_facet_value(113);
      read_position_.set(read_position_.get() + kValueBytes);
      end_plain(114);
      store_facet_value(value_counter_, read_value_.get());  // 115, the loop's last
    });
    counted_loop(117, 3, vertex_counter_, [&] {
      vertex_x_.set(facet_value(vertex_counter_.get() * 3 + 1));
      end_plain(118);
      vertex_y_.set(facet_value(vertex_counter_.get() * 3 + 2));
      end_plain(119);
      vertex_z_.set(facet_value(vertex_counter_.get() * 3 + 3));
      end_plain(120);
      write_vertex();  // 121, the loop's last
    });
    read_position_.set(read_position_.get() + kAttributeBytes);  // 123, the loop's last
  });

  s_.file_close(kInputFile, true);
  end_of(125);
  write_line(vrml::kPointClose, 126);
  write_line(vrml::kCoordinateClose, 127);
  write_line(vrml::kSolidLine, 129);
  write_line(vrml::kCreaseLine, 130);
  write_line(vrml::kCoordIndexOpen, 131);

  line_entries_.set(0);
  end_of(135);
  first_vertex_.set(-2);
  end_of(136);
  FaceIndexWriter write_face(s_, kOutputFile, line_entries_);
  facet_loop(137, kIndexUnits, [&] {
    first_vertex_.set(first_vertex_.get() + 3);
    end_plain(138);
    write_face(first_vertex_.get(), first_vertex_.get() + 1,
               first_vertex_.get() + 2);  // 139, the loop's last
  });
  // The last facet's face twice more; without a facet there is none to
  // repeat, and entries below -1 would be no valid index.
  if (first_vertex_.get() >= 1) {
    write_face(first_vertex_.get(), first_vertex_.get() + 1, first_vertex_.get() + 2);
    end_of(141);
    write_face(first_vertex_.get(), first_vertex_.get() + 1, first_vertex_.get() + 2);
    end_of(142);
  }

  write_line(vrml::kCoordIndexClose, 144);
  write_line(vrml::kFaceSetClose, 146);
  write_line(vrml::kShapeClose, 147);
  write_line(vrml::kChildrenClose, 148);
  write_line(vrml::kTransformClose, 149);

  s_.file_close(kInputFile, true);
  end_of(152);
  s_.file_close(kOutputFile, true);
  end_of(153);
  print_literal(" ", 154);
  print_literal(" Done!", 155);
  s_.end_program();
}

// Every variable starts at zero or empty; the two byte elements are taken
// once and refilled before every read.
void ConversionRun::create_variables() {
  LifetimeTag* tag = s_.take_lifetime_tag();  // kept for the whole run
  tag->kind = static_cast<int32_t>(TagKind::activation);
  input_name_ = s_.new_string(0, false);
  output_name_ = s_.new_string(0, false);
  facet_count_ = s_.zeroed_variable<int32_t>();
  read_position_ = s_.zeroed_variable<double>();
  read_value_ = s_.zeroed_variable<float>();
  facet_values_ = s_.new_static_array(0, kValuesPerFacet, sizeof(float));
  vertex_x_ = s_.zeroed_variable<float>();
  vertex_y_ = s_.zeroed_variable<float>();
  vertex_z_ = s_.zeroed_variable<float>();
  facet_counter_ = s_.zeroed_variable<float>();
  value_counter_ = s_.zeroed_variable<float>();
  vertex_counter_ = s_.zeroed_variable<float>();
  line_entries_ = s_.zeroed_variable<int16_t>();
  first_vertex_ = s_.zeroed_variable<int64_t>();
  count_element_ = s_.take_byte_element(facet_count_.address(), 4);
  value_element_ = s_.take_byte_element(read_value_.address(), kValueBytes);
}

// A screen print statement: each item through a scratch string after
// fit_to_line, then one line end.
void ConversionRun::print(std::initializer_list<RtString*> items, uint32_t line) {
  for (RtString* item : items) {
    if (s_.error_pending()) break;
    RtString* scratch = s_.new_string(0, false);
    s_.assign_string(scratch, item);
    s_.fit_to_line(scratch);
    s_.print_string(scratch, false);
    s_.release_string(scratch);
  }
  s_.print_string(s_.shared_empty_string(), true);
  end_of(line);
}

// The prompt, the typed line, and a stop requested while typing.
void ConversionRun::input_line(RtString* target, uint32_t line) {
  s_.print_string(s_.literal_cstring("? "), false);
  s_.line_input(target, true);
  if (s_.stop_flag()) s_.stop_program_thread();
  end_of(line);
}

void ConversionRun::write_line(const char* text, uint32_t line) {
  s_.begin_print_to_file(kOutputFile);
  s_.file_write_text(kOutputFile, s_.literal_cstring(text), false, false, true);
  s_.end_print_to_file();
  end_of(line);
}

// The count was held against the file's size before the facets, so a value
// that comes back short means the file was cut while it was read: the
// zeros after its end are no points of the model.
void ConversionRun::read_facet_value(uint32_t line) {
  s_.make_byte_element(read_value_.address(), kValueBytes, value_element_);
  s_.file_read_at(kInputFile, Services::round_to_integer(read_position_.get()), value_element_,
                  true);
  if (s_.last_read_count() != kValueBytes && !s_.error_pending()) [[unlikely]] {
    s_.raise_error(kInputPastEndOfFile);
  }
  end_plain(line);
}

// A count the file cannot hold (a download cut short, a garbage or missing
// count) is refused (62) and becomes the number of whole facets the file
// does hold, so that Yes converts what is there. A negative count converts
// nothing without an error, as it always has. A size that cannot be learnt
// is that failure's error, with the count as read.
void ConversionRun::read_facet_count(uint32_t line) {
  s_.make_byte_element(facet_count_.address(), 4, count_element_);
  s_.file_read_at(kInputFile, Services::round_to_integer(read_position_.get()), count_element_,
                  true);
  if (!s_.error_pending()) {
    const int64_t held = s_.file_size(kInputFile);
    if (held >= 0 && !stl::holds_count(held, facet_count_.get())) {
      // Fewer than the count, so it fits.
      facet_count_.set(static_cast<int32_t>(stl::whole_facets(held)));
      s_.raise_error(kInputPastEndOfFile);
    }
  }
  end_of(line);
}

// One print-to-file statement: three numbers, each followed by a space, then
// the comma and the line end. A failing item ends the statement.
void ConversionRun::write_vertex() {
  s_.begin_print_to_file(kOutputFile);
  s_.file_print(kOutputFile, PrintItem::number(vertex_x_.get()), PrintItem::number(vertex_y_.get()),
                PrintItem::number(vertex_z_.get()), kCommaAndLineEnd);
  s_.end_print_to_file();
}

// An array store happens only when no error is pending; the subscript is
// checked in any case.
void ConversionRun::store_facet_value(PoolVar<float> subscript, float value) {
  char* element = s_.element_address(*facet_values_, subscript.get(), sizeof(float));
  if (!s_.error_pending()) PoolVar<float>(element).set(value);
}

// A read happens in any case; after a bad subscript it yields the first element.
float ConversionRun::facet_value(float subscript) {
  return PoolVar<float>(s_.element_address(*facet_values_, subscript, sizeof(float))).get();
}

template <typename Body>
void ConversionRun::counted_loop(uint32_t line, double end, PoolVar<float> counter, Body body) {
  const LoopControl control{1, end, 1, false};
  double working = control.start;
  for (;;) {
    counter.set(static_cast<float>(working));
    if (working > control.end) return;
    end_plain(line);
    body();
    // The counter is widened again on every pass, so it stops growing at 2^24.
    working = static_cast<double>(counter.get()) + control.step;
  }
}

// The two facet loops count in single precision as far as that is exact, and
// with a wide counter beyond, so that every count runs to its end. Progress
// is told in batches: an atomic store keeps the compiler from holding the
// runtime's state in registers across it.
template <typename Body>
void ConversionRun::facet_loop(uint32_t line, int64_t units_per_facet, Body body) {
  const double end = facet_count_.get();
  const bool single = end <= kSingleCounterLimit;
  int64_t untold = 0;
  double working = 1;
  for (;;) {
    facet_counter_.set(static_cast<float>(working));
    if (working > end) break;
    end_plain(line);
    body();
    if (++untold == kFacetsPerProgressStep) {
      progress_.advance(untold * units_per_facet);
      untold = 0;
    }
    // A single counter is widened again on every pass, as the loop's own.
    working = single ? static_cast<double>(facet_counter_.get()) + 1 : working + 1;
  }
  progress_.advance(untold * units_per_facet);
}

}  // namespace

void conversion_run(Services& services) {
  WorkProgress unwatched;
  conversion_run_reporting(services, unwatched);
}

void conversion_run_reporting(Services& services, WorkProgress& progress) {
  ConversionRun run(services, progress);
  run.run();
}

}  // namespace stl2wrl
