// Entry point; the command-line driver lives in driver/.
int zup_main(int argc, char **argv);
int main(int argc, char **argv) { return zup_main(argc, argv); }
