// The printing visitor of a PE or TE section-table walk.
#pragma once
#include "pe_image.hpp"

struct pe_section_printer_t : pe_section_visitor_t {
  coff_reader_t *names; // its string table resolves "/nnn" section names
  int count = 0;        // sections visited
  bool quiet;

  pe_section_printer_t(coff_reader_t *n, bool q) : names(n), quiet(q) {}
  int visit(const pe_section_header_t &sh) override;
};
