// The usage text.
#include "driver.hpp"

namespace {
// The names as the usage text lists them (its own order, not the probing order).
const char *const usage_names[] = {
    "AIF",        "AMIGA",   "AOF",    "AOUT",  "CIFF",  "COFF/XCOFF", "CWLIB",     "AR",     "NE",
    "EPOC",       "DMP",     "LX",     "TE",    "ELF",   "HPSOM",      "INTEL OMF", "OMF",    "JPG",
    "dyld cache", "MachO",   "GEOS",   "MP3",   "MPG",   "MRW",        "MZ",        "N64",    "NLM",
    "OLE2",       "DI",      "OMF166", "OMF51", "OS9",   "PEF",        "PILOT",     "PSX",    "PSX BIOS",
    "PSX LIB",    "PSX OBJ", "RIFF",   "TIFF",  "TMOBJ", "PE",         "WMF",       "XE/XBE", "XCP",
};

// Used as a format string: its single %s receives the list of names, so a literal percent sign
// added here must be doubled. The option lines are plain text with no link to parse_options, so a
// new option has to be entered in both places.
const char usage_text[] = "Marlex version 1.0 (zup): describes executable, object, library and debug files; "
                          "provided as is, without warranty\n"
                          "Supported formats:\n"
                          "\t%s\n"
                          "Comments and bug reports are welcome: see the project's README for where to send them\n"
                          "Usage: zup [-sw] exec-files...\n"
                          "  -B requires kag64? exit code 3 means yes\n"
                          "  -b show brief information only\n"
                          "  -C create CLI declaration file (only .Net files)\n"
                          "  -D daemon mode (used to determine decompilable files)\n"
                          "  -d# show corresponding PDB/DWARF debug information.\n"
                          "        -d[P]: Show PDB debug information (win32 only)\n"
                          "        -d[P+]: PDB information with symbols ids (win32 only)\n"
                          "        -dr dump all attributes of all PDB symbols (win32 only)\n"
                          "        -dD: Show DWARF debug information\n"
                          "        -dDD: Replace function, types names & members with dummy names.\n"
                          "  -E... compare files\n"
                          "  -exponly export information only (PE files)\n"
                          "  -f don't show fixup information\n"
                          "  -i interpet as: i=IBM OMF,c=COFF,c2=COFF big endian,o=OMF,p=PE,P=prc,e=EPOC\n"
                          "  -h don't show informative header\n"
                          "  -l show line number information\n"
                          "  -m show MS DOS header\n"
                          "  -r show resource table\n"
                          "  -s don't show symbol table\n"
                          "  -T### dump table with given IDs (only .Net files).\n"
                          "        IDs can be of the form: \"id\", \"id,id\", \"id..id\", where each\n"
                          "        \"id\" can be either a number: \"10\", a hex number: \"0xA\", \n"
                          "        or a table name: \"MethodRef\". Alternatively, you can use \"all\".\n"
                          "  -t create ULX files from import library (t2-name entries too)\n"
                          "  -u### undecorate name in AR lib and create the specified output lib\n"
                          "  -v be more verbose (if supported by the format handler)\n"
                          "  -x extract modules from libraries (-x2-use file names)\n"
                          "  -z is file decompilable? exit code is tolvane flavor+100\n";
} // namespace

// Joins the names into one string first, since the format has a single place for them, then prints
// the whole text with one call.
void print_usage()
{
  str_t names;
  // Taken from the array itself, so adding a name needs no other change here.
  const size_t count = sizeof(usage_names) / sizeof(usage_names[0]);
  for ( size_t i = 0; i < count; i++ )
  {
    // The name is passed as an argument and not as the format, so a percent sign in one would be
    // copied as it is.
    str_cat_sprintf(names, "%s", usage_names[i]);
    // Separators go between names only. The row break sits inside this test too, so a list of
    // exactly 48 names would not end in an empty row.
    if ( i + 1 < count )
    {
      str_cat_sprintf(names, ", ");
      // Breaks after every eighth name: at i = 7 the count is 8, so the ninth name opens a new
      // row. The 45 names make five full rows and a last one of five. The tab lines the new row up
      // with the first, whose tab stands in the usage text before the %s.
      if ( (i + 1) % 8 == 0 )
        str_cat_sprintf(names, "\n\t");
    }
  }
  print_stdout(usage_text, str_cstr(names));
  // Freed only after printing, because str_cstr hands print_stdout the text of names.
  array_free(names);
}
