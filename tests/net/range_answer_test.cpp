/*
 * Checks JudgeRangeAnswer, which sorts the answer to a request for the bytes from kFrom onward of
 * a body of kTotal bytes into three verdicts. It decides from the status, the Content-Range and
 * the length. Each row goes through one call, and its name tags any failure.
 */
#include "net/range_answer.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using platform::http::ContentRange;

TEST(RangeAnswer, OnlyExactlyTheRestIsJoinedAndAWholeBodyIsReadFromItsStart) {
  constexpr std::uint32_t kFrom = 600'000;
  constexpr std::uint32_t kTotal = 1'000'000;
  struct Case {
    const char* name;
    std::optional<std::uint32_t> status;
    std::optional<ContentRange> range;
    std::optional<std::uint32_t> length;
    RangeAnswer expected;
  };
  // rest covers bytes 600000 through 999999 of 1000000, so the only length that adds up is 1000000
  // - 600000 = 400000. The 206 rows below change one field of it, or that length by one, and each
  // must come out unusable.
  const ContentRange rest{kFrom, kTotal - 1, kTotal};
  // A 200 is the whole body only when its length equals kTotal, whatever Content-Range comes with
  // it. A 416, a 404 of the same size, or a missing status is unusable.
  const Case cases[] = {
      {"the rest", 206, rest, kTotal - kFrom, RangeAnswer::kTheRest},
      {"the range ignored: the whole body", 200, std::nullopt, kTotal, RangeAnswer::kWholeBody},
      {"the whole body, a stray Content-Range", 200, rest, kTotal, RangeAnswer::kWholeBody},
      {"200 of another length", 200, std::nullopt, kTotal - kFrom, RangeAnswer::kUnusable},
      {"200 without a length", 200, std::nullopt, std::nullopt, RangeAnswer::kUnusable},
      {"206 from another byte", 206, ContentRange{kFrom - 1, kTotal - 1, kTotal}, kTotal - kFrom + 1,
       RangeAnswer::kUnusable},
      {"206 of a part that ends early", 206, ContentRange{kFrom, kTotal - 2, kTotal}, kTotal - kFrom - 1,
       RangeAnswer::kUnusable},
      {"206 of a body of another size", 206, ContentRange{kFrom, kTotal, kTotal + 1}, kTotal - kFrom + 1,
       RangeAnswer::kUnusable},
      {"206 of a body of unknown size", 206, ContentRange{kFrom, kTotal - 1, std::nullopt}, kTotal - kFrom,
       RangeAnswer::kUnusable},
      {"206 whose length does not add up", 206, rest, kTotal - kFrom + 1, RangeAnswer::kUnusable},
      {"206 without a length", 206, rest, std::nullopt, RangeAnswer::kUnusable},
      {"206 without a Content-Range", 206, std::nullopt, kTotal - kFrom, RangeAnswer::kUnusable},
      {"416", 416, std::nullopt, 0, RangeAnswer::kUnusable},
      {"404 with a page of the body's size", 404, std::nullopt, kTotal, RangeAnswer::kUnusable},
      {"no status", std::nullopt, rest, kTotal - kFrom, RangeAnswer::kUnusable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeRangeAnswer(c.status, c.range, c.length, kFrom, kTotal), c.expected) << c.name;
  }
}

}  // namespace
