// Listings whose length a count taken from the file sets: one entry shows at most
// max_values_shown values, then one line says how many more the entry has.
#pragma once
#include <cstdint>

constexpr uint64_t max_values_shown = 1024;

// Prints "(N more values not shown)" ("(1 more value not shown)" for one), without a line break.
void print_values_not_shown(uint64_t more);
// Prints "(N more entries not shown)" ("(1 more entry not shown)"), without a line break: the
// line of a table whose rows would repeat what the file holds more often than it can hold it.
void print_entries_not_shown(uint64_t more);
// Prints "(N more values past the end of the file)", without a line break: what an entry whose
// values run past the end of the file says once, instead of a value for each of them.
void print_values_past_end(uint64_t more);
