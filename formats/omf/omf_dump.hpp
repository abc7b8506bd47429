// Printers of the OMF dump shared with the comment-record printer.
#pragma once
#include "omf_reader.hpp"

// Declares the lookups that turn OMF indexes into names and the printers that turn record fields
// into dump text. A printer that takes an omf_record, such as omf_print_fixdat, reads from the
// record's cursor and moves it on, so calls have to follow the order of the fields.
const char *omf_segment_name(uint32_t index);
const char *omf_lname(uint32_t index);
const char *omf_extname(uint32_t index);
bool omf_print_target(unsigned method, uint32_t index);
void omf_print_frame(unsigned method, uint32_t index);
void omf_print_fixdat(uint8_t fixdat, omf_record &r, bool disp32);
void omf_print_public_base(omf_record &r);
void omf_print_lidata_block(omf_record &r, bool repeat32, int width);
void omf_print_alignment(uint8_t acbp);
bool omf_print_location_type(uint8_t loc);
void omf_print_lnames(omf_record &r, bool local);
void omf_print_extdef(omf_record &r, bool local);
void omf_print_comdef(omf_record &r, bool local);
void omf_print_pubdef(omf_record &r, bool local);
int omf_print_coment(omf_record &r);
void omf_print_impdef(omf_record &r);
void omf_print_weak_externs(omf_record &r);
void omf_print_return_register(uint8_t code);
void omf_dump(const input_file_t &f);
