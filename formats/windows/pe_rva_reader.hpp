// Reads the tables of a PE image by RVA, the way the loader's translate_rva does, but without
// a seek for every value: the bytes behind the last translated RVA are kept in a window.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
#include "pe_image.hpp"

// Where an RVA lives in the input, as translate_rva decides it.
struct pe_rva_place_t {
  bool found;      // translate_rva would answer true
  uint64_t offset; // file offset from the input's base
  uint64_t run;    // bytes from rva on that keep the same translation (0 when not found)
};

class pe_rva_reader_t {
public:
  explicit pe_rva_reader_t(pe_loader_t &ld);
  pe_rva_reader_t(const pe_rva_reader_t &) = delete;
  pe_rva_reader_t &operator=(const pe_rva_reader_t &) = delete;

  // translate_rva's answer for rva, with the run that keeps it.
  pe_rva_place_t place(uint64_t rva) const;

  // Reads up to n bytes (n <= 64) at rva: the bytes that follow rva's file offset, as a seek with
  // translate_rva and a read would give them. When the RVA does not translate, translate_rva
  // prints its error line and the bytes come from base + rva. Answers the number of bytes read;
  // *mapped tells whether the RVA translated.
  size_t read(uint64_t rva, void *out, size_t n, bool *mapped = nullptr);
  // Reads a value of size 2, 4 or 8 (zero-filled on a short read); true when it was read whole
  // through a translated RVA.
  bool read_value(uint64_t rva, size_t size, uint64_t *value);

  // Reads up to 1023 bytes at rva into out and ends them with a NUL; true when the RVA
  // translated and at least one byte came. out is empty otherwise.
  bool read_string(uint64_t rva, char (&out)[1024]);

  // Reads the whole stretch of the file that keeps rva's translation into memory, so that the
  // scattered reads of a table that lives there (names in any order) cost no seek.
  void preload(uint64_t rva);

  pe_loader_t &loader() { return ld_; }
  uint64_t input_size() const;

private:
  // Reads at least want bytes (up to the window size) from rva's file offset into the window.
  void fill(uint64_t rva, const pe_rva_place_t &p, size_t want);
  size_t read_untranslated(uint64_t rva, void *out, size_t n);
  // The preloaded bytes from rva on (nullptr when rva lies outside them); *avail counts them.
  const uint8_t *preloaded(uint64_t rva, size_t *avail) const;

  pe_loader_t &ld_;
  static constexpr size_t window_size = 8192;
  uint8_t window_[window_size];
  uint64_t win_rva_ = 0;       // RVA of window_[0]
  size_t win_valid_ = 0;       // bytes of the window that belong to RVAs win_rva_ on
  size_t win_len_ = 0;         // bytes read from the file into the window
  std::vector<uint8_t> whole_; // a preloaded stretch: RVAs whole_rva_ on
  uint64_t whole_rva_ = 0;
};
