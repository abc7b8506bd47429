// The in-memory input the MZ, NE and LX unit tables hand to the readers and probes.
#pragma once
#include <cstdint>
#include <vector>
#include "support/support.hpp"

namespace win16_test {

struct memory_input_t {
  input_file_t f;
  explicit memory_input_t(const std::vector<uint8_t> &b)
  {
    f.li = linput_from_memory(b.data(), b.size());
    f.name = "memory";
    f.size = b.size();
  }
  ~memory_input_t() { linput_close(f.li); }
  memory_input_t(const memory_input_t &) = delete;
  memory_input_t &operator=(const memory_input_t &) = delete;
};

} // namespace win16_test
