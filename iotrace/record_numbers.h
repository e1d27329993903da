// The numbers of a trace's records, from 1, in the order the records reach
// the file (as calls end): taken while the record's line is written.
#pragma once

#include <cstdint>

namespace orvane::iotrace {

class RecordNumbers {
 public:
  std::uint64_t next() { return ++last_; }

 private:
  std::uint64_t last_ = 0;
};

}  // namespace orvane::iotrace
