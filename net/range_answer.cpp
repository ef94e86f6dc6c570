/*
 * Sorts a mirror's answer to a range request into the exact rest of the body, a whole body to read
 * from its start, or unusable.
 */
#include "net/range_answer.h"

namespace {
constexpr std::uint32_t kPartialContent = 206;
constexpr std::uint32_t kOk = 200;
}  // namespace

RangeAnswer JudgeRangeAnswer(std::optional<std::uint32_t> status,
                             const std::optional<platform::http::ContentRange>& range,
                             std::optional<std::uint32_t> contentLength, std::uint32_t dwFrom, std::uint32_t dwTotal) {
  // A 200 with the full length is accepted before any range check, whatever dwFrom is.
  if (status == kOk && contentLength == dwTotal) return RangeAnswer::kWholeBody;
  if (status != kPartialContent || !range || !contentLength || dwFrom >= dwTotal) return RangeAnswer::kUnusable;
  // With dwFrom 1000 and dwTotal 5000, only 206 with range 1000-4999/5000 and Content-Length 4000
  // passes.
  const bool bTheRest = range->first == dwFrom && range->last == dwTotal - 1 && range->completeLength == dwTotal &&
                        *contentLength == dwTotal - dwFrom;
  return bTheRest ? RangeAnswer::kTheRest : RangeAnswer::kUnusable;
}
