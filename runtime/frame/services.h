#pragma once
// The service interface: every runtime operation the program logic calls, and
// the shared words it reads directly. Program logic includes this header only.

#include <cstdint>

#include "runtime/frame/program_end.h"
#include "runtime/frame/runtime.h"
#include "runtime/files/raw_codes.h"
#include "runtime/files/statement_errors.h"
#include "runtime/values/error_numbers.h"
#include "runtime/values/number_text.h"

namespace stl2wrl {

class Services {
 public:
  explicit Services(Runtime& runtime) : rt_(runtime) {}

  // Shared words read between statements.
  bool event_flag() const { return rt_.words.event_flag.load() != 0; }
  bool error_pending() const { return rt_.errors.error_pending(); }
  bool stop_flag() const { return rt_.words.stop_flag.load() != 0; }

  // Statement protocol.
  void statement_check(uint32_t line) { rt_.errors.statement_check(line); }
  void raise_error(int32_t number) { rt_.errors.raise_error(number); }
  [[noreturn]] void stop_program_thread() { rt_.errors.stop_program_thread(); }
  // The end of every statement: its temporaries go, then the check runs when
  // something asked for it. Most statements find neither, so both tests are
  // inline and the work out of line.
  void statement_end(uint32_t mark, uint32_t line) {
    if (rt_.strings.temporaries_since(mark)) [[unlikely]] rt_.strings.release_temporaries(mark);
    if (event_flag()) [[unlikely]] statement_check(line);
  }
  // The end of a statement that makes no temporary string: the check alone.
  void plain_statement_end(uint32_t line) {
    if (event_flag()) [[unlikely]] statement_check(line);
  }
  [[noreturn]] void end_program() { stl2wrl::end_program(rt_); }

  // Strings.
  RtString* new_string(int32_t length, bool temporary) {
    return rt_.strings.new_string(length, temporary);
  }
  RtString* literal_string(const char* bytes, int32_t length) {
    return rt_.strings.literal_string(bytes, length);
  }
  RtString* literal_cstring(const char* text) { return rt_.strings.literal_cstring(text); }
  RtString* assign_string(RtString* dest, RtString* src) {
    return rt_.strings.assign_string(dest, src);
  }
  void release_string(RtString* s) { rt_.strings.release_string(s); }
  void release_temporaries(uint32_t mark) {
    if (rt_.strings.temporaries_since(mark)) rt_.strings.release_temporaries(mark);
  }
  uint32_t temporaries_mark() const { return rt_.strings.temporaries_mark(); }
  RtString* shared_empty_string() const { return rt_.strings.shared_empty_string(); }

  // Number text.
  RtString* single_to_text(float value) { return stl2wrl::single_to_text(rt_.strings, value); }
  RtString* int16_to_text(int16_t value) { return stl2wrl::int16_to_text(rt_.strings, value); }

  // Variables, arrays, rounding, activations.
  char* pool_take(int32_t bytes) { return rt_.pool.pool_take(bytes); }
  char* pool_mark() const { return rt_.pool.pool_mark(); }
  void pool_release(char* mark) { rt_.pool.pool_release(mark); }
  template <typename T>
  PoolVar<T> zeroed_variable() {  // a main-routine variable, starting at 0
    return PoolVar<T>(rt_.pool.pool_take_zeroed(sizeof(T)));
  }
  ArrayDescriptor* new_static_array(int32_t lower, int32_t upper, int32_t element_size) {
    return stl2wrl::new_static_array(rt_.pool, rt_.tags, lower, upper, element_size);
  }
  int32_t check_index(int32_t offset, int32_t count) {
    return stl2wrl::check_index(rt_.errors, offset, count);
  }
  // The element a subscript names, checked (error 9 gives the first element).
  char* element_address(const ArrayDescriptor& array, long double subscript, int32_t element_size) {
    return stl2wrl::element_address(rt_.errors, array, subscript, element_size);
  }
  char* element_address(const ArrayDescriptor& array, float subscript, int32_t element_size) {
    return stl2wrl::element_address(rt_.errors, array, subscript, element_size);
  }
  static int64_t round_to_integer(long double value) { return stl2wrl::round_to_integer(value); }
  static int64_t round_to_integer(double value) { return stl2wrl::round_to_integer(value); }
  LifetimeTag* take_lifetime_tag() { return rt_.tags.take_lifetime_tag(); }
  void drop_lifetime_tag(LifetimeTag* tag) { rt_.tags.drop_lifetime_tag(tag); }
  ProcedureActivation procedure_activation() {
    return ProcedureActivation(rt_.pool, rt_.tags, rt_.strings);
  }

  // Screen and keyboard.
  void fit_to_line(const RtString* s) { rt_.screen.fit_to_line(s); }
  void print_string(const RtString* s, bool newline) { rt_.screen.print_string(s, newline); }
  void line_input(RtString* target, bool newline) {
    const InputTarget targets[] = {{InputTarget::kStringVariable, target}};
    rt_.input.line_input(targets, newline);
  }

  // Files.
  void file_open(const RtString* name, int32_t mode, int32_t access, int32_t lock, int32_t number,
                 int64_t record_length, bool length_given) {
    rt_.files.file_open(name, mode, access, lock, number, record_length, length_given);
  }
  void file_close(int32_t number, bool number_given) { rt_.files.file_close(number, number_given); }
  ByteElement* take_byte_element(char* address, int32_t length) {
    return rt_.files.take_byte_element(address, length);
  }
  ByteElement* make_byte_element(char* address, int32_t length, ByteElement* element) {
    return stl2wrl::make_byte_element(address, length, element);
  }
  void file_read_at(int32_t number, int64_t position, ByteElement* element, bool position_given) {
    rt_.files.file_read_at(number, position, element, position_given);
  }
  void file_write_text(int32_t number, const RtString* text, bool trailing_space, bool next_zone,
                       bool line_end) {
    rt_.files.file_write_text(number, text, trailing_space, next_zone, line_end);
  }
  // A whole print-to-file statement in one call.
  template <typename... Items>
  [[gnu::always_inline]] void file_print(int32_t number, const Items&... items) {
    rt_.files.file_print(number, items...);
  }
  // The bytes the last read took from a file; the rest of its variable was
  // filled with zeros. Stale after a read refused before reaching the file,
  // which leaves an error pending instead.
  int64_t last_read_count() const { return rt_.files.raw().last_read_count(); }
  // A print-to-file statement names its file as the print destination while it runs.
  void begin_print_to_file(int32_t number) { rt_.files.set_print_destination(number); }
  void end_print_to_file() { rt_.files.clear_print_destination(); }
  // The size of an open file in bytes. When it cannot be learnt, the error
  // is raised at the statement and the answer is -1.
  int64_t file_size(int32_t number) {
    const int32_t slot = rt_.files.table().slot_of(number);
    const int64_t size = slot < 0 ? raw::kNotOpen : rt_.files.raw().raw_size(slot);
    if (size >= 0) return size;
    raise_error(transfer_error(static_cast<int32_t>(size)));
    return -1;
  }

  Runtime& runtime() { return rt_; }

 private:
  Runtime& rt_;
};

}  // namespace stl2wrl
