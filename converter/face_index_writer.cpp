#include "converter/face_index_writer.h"

#include "formats/vrml_lines.h"

namespace stl2wrl {
namespace {

constexpr PrintItem kComma = PrintItem::literal(",");
constexpr PrintItem kSpaceAndLineEnd = PrintItem::literal(" ", true);

}  // namespace

// One activation of the writer: its locals and the statements of one call.
struct FaceIndexWriter::Call {
  FaceIndexWriter& w;
  Services s;
  ProcedureActivation activation;
  PoolVar<int64_t> index_a, index_b, index_c;
  RtString* line_start;

  explicit Call(FaceIndexWriter& writer)
      : w(writer),
        s(writer.s_),
        activation(s.procedure_activation()),
        index_a(activation.local<int64_t>()),
        index_b(activation.local<int64_t>()),
        index_c(activation.local<int64_t>()),
        line_start(activation.string_local()) {}

  // No statement of the writer makes a temporary string.
  void end_of(uint32_t line) { s.plain_statement_end(line); }

  // Whole numbers throughout: a single-precision index would lose digits
  // past 2^24 and print an exponent from 10^7 on.
  void set_index(PoolVar<int64_t> index, int64_t argument, uint32_t line) {
    index.set(argument - 1);
    end_of(line);
  }

  // One entry: count it, write its number and a comma, and end the line
  // after the eighth. `first_line` is the counting statement's line.
  [[gnu::always_inline]] void entry(PrintItem number, uint32_t first_line) {
    w.line_entries_.set(wrapping_add(w.line_entries_.get(), int16_t{1}));
    end_of(first_line);
    print(first_line + 1, number, kComma);
    if (w.line_entries_.get() != vrml::kEntriesPerLine) return;
    end_of(first_line + 2);
    print(first_line + 3, kSpaceAndLineEnd);
    print(first_line + 4, PrintItem{.text = view(*line_start)});
    w.line_entries_.set(0);
    end_of(first_line + 5);
  }

  // One print-to-file statement of the writer.
  template <typename... Items>
  [[gnu::always_inline]] void print(uint32_t line, const Items&... items) {
    s.begin_print_to_file(w.file_);
    s.file_print(w.file_, items...);
    s.end_print_to_file();
    end_of(line);
  }
};

void FaceIndexWriter::operator()(const int64_t& first, const int64_t& second,
                                 const int64_t& third) {
  Call call(*this);
  if (s_.error_pending()) return;  // locals made, and given back on the way out
  call.set_index(call.index_a, first, 235);
  call.set_index(call.index_b, second, 236);
  call.set_index(call.index_c, third, 237);
  RtString space = constant_string(" ");
  s_.assign_string(call.line_start, &space);
  call.end_of(239);
  call.entry(PrintItem::number(call.index_a.get()), 240);
  call.entry(PrintItem::number(call.index_b.get()), 247);
  call.entry(PrintItem::number(call.index_c.get()), 254);
  call.entry(PrintItem::number(int16_t{-1}), 261);
}

}  // namespace stl2wrl
