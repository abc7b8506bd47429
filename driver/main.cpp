// Entry point; the command-line driver lives in driver/.
#include "support/printable.hpp"
int zup_main(int argc, char **argv);
int main(int argc, char **argv)
{
  // the printers escape what they take from files; this keeps anything they miss off the terminal
  guard_terminal_output();
  return zup_main(argc, argv);
}
