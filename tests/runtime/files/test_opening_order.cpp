// The order of an opening against a file of a fake system: which steps run
// for each request and each refusal, that a refused opening never cuts, and
// what the opening answers. The real systems' steps are held to the same
// order by the tests on real files (test_file_open*, test_file_faults).

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/opening_order.h"
#include "runtime/files/raw_codes.h"

namespace stl2wrl {
namespace {

// The two identities share their first number and differ only in the second, so a comparison that
// left the second out would take one file for the other.
constexpr FileIdentity kInput{1, 7};
constexpr FileIdentity kOther{1, 8};

// What the fake file answers at each step; every step succeeds unless told.
struct FakeAnswers {
  // A default OpenStep counts as success: the cases that leave every step at its default expect
  // raw::kOk with the cause unknown.
  OpenStep open{};
  OpenStep look{};
  // By default the file is regular, is not the held one and is not empty, so a cutting request
  // with no other answers runs through to the cut.
  OpenedFile opened{FileKind::regular, kOther};
  OpenStep settle{};
  bool empty = false;
  OpenStep cut{};
};

// Each step it is asked, in order, into `steps`; "closed" once destroyed.
class FakeFile final : public OpeningFile {
 public:
  // The answers are copied but `steps` is only referred to, so the vector must outlive the file,
  // whose destructor still writes to it.
  FakeFile(const FakeAnswers& answers, std::vector<std::string>& steps)
      : answers_(answers), steps_(steps) {}
  // Destruction is recorded as a step of its own, which lets a case tell a refused file, already
  // gone when the steps are compared, from one the result still owns.
  ~FakeFile() override { steps_.push_back("closed"); }

  OpenStep open(const OpenRequest&) override { return step("open", answers_.open); }
  // Fills `opened` even when the answer is a failure, so the opening has to go by the returned
  // step and not by what was filled in.
  OpenStep look(OpenedFile& opened) override {
    opened = answers_.opened;
    return step("look", answers_.look);
  }
  OpenStep settle(const OpenRequest&) override { return step("settle", answers_.settle); }
  // Recorded as "size", the word the expected lists use for this question.
  bool known_empty() override {
    steps_.push_back("size");
    return answers_.empty;
  }
  OpenStep cut() override { return step("cut", answers_.cut); }

  // These complete the interface and record nothing, so a call to one of them would not show in
  // the steps.
  bool can_seek() const override { return true; }
  int64_t size() override { return 0; }
  TransferResult read_at(int64_t, char*, uint64_t) override { return {}; }
  TransferResult write_at(int64_t, const char*, uint64_t) override { return {}; }
  std::optional<FileIdentity> identity() const override { return answers_.opened.identity; }

 private:
  // Records the name before answering, so a step that fails is still listed: a failed look gives
  // "open", "look", "closed".
  OpenStep step(const char* name, const OpenStep& answer) {
    steps_.push_back(name);
    return answer;
  }
  FakeAnswers answers_;
  std::vector<std::string>& steps_;
};

// An opener that holds the input open.
class HoldingInput final : public HeldFiles {
 public:
  bool holds(const FileIdentity& file) const override { return file == kInput; }
};

// Lives at namespace scope because cutting() puts its address in the request it returns, and the
// cases use it after that call has ended.
const HoldingInput kHoldingInput;

OpenRequest reading() { return {.read = true}; }
OpenRequest cutting() {
  return {.write = true, .create = true, .truncate_nonempty = true, .held = &kHoldingInput};
}

// One opening: the request and the fake's answers go in, and the code, the cause and the exact
// list of steps must come out.
struct OrderCase {
  const char* label;
  OpenRequest request;
  FakeAnswers answers;
  int32_t code;
  FailureCause cause;
  std::vector<std::string> steps;  // "closed" last when refused
};

TEST(OpeningOrder, StepsRunInOrderAndARefusalEndsThem) {
  // The two failures differ in both code and cause, so a case also shows that the failing step's
  // own answer is passed on.
  const OpenStep refused{raw::kDenied, FailureCause::read_only};
  const OpenStep faulted{raw::kFault, FailureCause::no_space};
  const OrderCase cases[] = {
      {"a plain read", reading(), {}, raw::kOk, FailureCause::unknown,
       {"open", "look", "settle"}},
      {"a failed open passes its class and cause on",
       reading(),
       {.open = {raw::kNotFound, FailureCause::name_too_long}},
       raw::kNotFound,
       FailureCause::name_too_long,
       {"open", "closed"}},
      {"a failed look", reading(), {.look = faulted}, raw::kFault, FailureCause::no_space,
       {"open", "look", "closed"}},
      {"a folder is refused before it is settled",
       cutting(),
       {.opened = {FileKind::folder, kOther}},
       raw::kDenied,
       FailureCause::folder,
       {"open", "look", "closed"}},
      {"a share refusal leaves a file that would be cut as it was", cutting(),
       {.settle = refused}, raw::kDenied, FailureCause::read_only,
       {"open", "look", "settle", "closed"}},
      {"a file that is not empty is cut last", cutting(), {}, raw::kOk, FailureCause::unknown,
       {"open", "look", "settle", "size", "cut"}},
      {"an empty file is not cut", cutting(), {.empty = true}, raw::kOk, FailureCause::unknown,
       {"open", "look", "settle", "size"}},
      {"a device or a pipe is never cut",
       cutting(),
       {.opened = {FileKind::other, std::nullopt}},
       raw::kOk,
       FailureCause::unknown,
       {"open", "look", "settle"}},
      {"a held file is refused, not cut",
       cutting(),
       {.opened = {FileKind::regular, kInput}},
       raw::kAlreadyOpen,
       FailureCause::unknown,
       {"open", "look", "settle", "closed"}},
      {"a held device is not refused",
       cutting(),
       {.opened = {FileKind::other, kInput}},
       raw::kOk,
       FailureCause::unknown,
       {"open", "look", "settle"}},
      {"a held file opened to be read is not refused",
       {.read = true, .held = &kHoldingInput},
       {.opened = {FileKind::regular, kInput}},
       raw::kOk,
       FailureCause::unknown,
       {"open", "look", "settle"}},
      {"a file of no known identity is cut",
       cutting(),
       {.opened = {FileKind::regular, std::nullopt}},
       raw::kOk,
       FailureCause::unknown,
       {"open", "look", "settle", "size", "cut"}},
      {"a failed cut", cutting(), {.cut = faulted}, raw::kFault, FailureCause::no_space,
       {"open", "look", "settle", "size", "cut", "closed"}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Declared before `result`, so it is destroyed after it: a file the result still owns writes
    // its "closed" here at the end of the pass, after the comparison.
    std::vector<std::string> steps;
    // Kept for its address alone. After a refusal the file it points to is already destroyed, and
    // the comparison below expects nullptr instead.
    const FakeFile* made = nullptr;
    OpenResult result = open_in_order("name", c.request, [&](std::string_view written) {
      EXPECT_EQ(written, "name");
      auto file = std::make_unique<FakeFile>(c.answers, steps);
      made = file.get();
      return file;
    });
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.cause, c.cause);
    EXPECT_EQ(steps, c.steps);
    // The file is the opening's exactly when the opening succeeds.
    EXPECT_EQ(result.file.get(), c.code == raw::kOk ? made : nullptr);
  }
}

// The view is given its length, 14, which is 6 for "in.stl", 1 for the NUL and 7 for "ignored".
// Built from the literal alone it would end at the NUL and leave the opening nothing to shorten.
TEST(OpeningOrder, TheNameEndsAtItsFirstNul) {
  std::string seen;
  const OpenResult result =
      open_in_order(std::string_view("in.stl\0ignored", 14), reading(), [&](std::string_view written) {
        seen = written;
        return std::unique_ptr<OpeningFile>();
      });
  EXPECT_EQ(seen, "in.stl");
  // No file could be made: no memory for it.
  EXPECT_EQ(result.code, raw::kFault);
  EXPECT_EQ(result.cause, FailureCause::no_memory);
  EXPECT_EQ(result.file, nullptr);
}

// Tries a view of no characters and one of two characters that starts with a NUL, which is empty
// once cut there. Both must be refused before the maker is called, so `made` stays false.
TEST(OpeningOrder, AnEmptyNameMakesNoFile) {
  for (const std::string_view name : {std::string_view(), std::string_view("\0x", 2)}) {
    bool made = false;
    const OpenResult result = open_in_order(name, cutting(), [&](std::string_view) {
      made = true;
      return std::unique_ptr<OpeningFile>();
    });
    EXPECT_EQ(result.code, raw::kPathNotFound);
    EXPECT_EQ(result.cause, FailureCause::empty_name);
    EXPECT_FALSE(made);
  }
}

}  // namespace
}  // namespace stl2wrl
