// The DMP record: a place in the registry and the usage text that no file ever reaches.
#include "driver/handler.hpp"

bool dmp_probe(const input_file_t &f);
void dmp_dump(const input_file_t &f);

extern const format_handler_t dmp_handler;
const format_handler_t dmp_handler = {
    "DMP", dmp_probe, brief_unsupported, dmp_dump, nullptr, nullptr, nullptr, nullptr,
};

// Refuses every input without reading it, so the stream position stays where it was.
bool dmp_probe(const input_file_t &) { return false; }

void dmp_dump(const input_file_t &) {}
