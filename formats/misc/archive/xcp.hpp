// XCP.DAT archives: a 28-byte trailer leads to a directory of 36-byte entries, each naming a
// gzip-compressed member.
#pragma once
#include <cstddef>
#include <cstdint>
#include "support/support.hpp"

// The most bytes one member inflates to; the rest of a larger (or hostile) stream is dropped.
constexpr size_t xcp_max_inflated_size = size_t(128) << 20;

// Inflates a member as a gzip reader does: consecutive gzip members are joined, data that is
// not gzip at all is taken as it is, a corrupt stream ends the output where it breaks. At most
// limit bytes are kept.
void xcp_inflate_member(const uint8_t *data, size_t size, bytevec_t &out, size_t limit = xcp_max_inflated_size);

// The same over a stream: read fills buf with up to n of the size packed bytes (answers the
// count, 0 at the end), write takes the inflated bytes in order (false stops the inflation).
struct xcp_inflate_io_t {
  virtual size_t read(uint8_t *buf, size_t n) = 0;
  virtual bool write(const uint8_t *data, size_t n) = 0;
  virtual ~xcp_inflate_io_t() = default;
};
void xcp_inflate_stream(xcp_inflate_io_t &io, uint64_t size, size_t limit = xcp_max_inflated_size);
