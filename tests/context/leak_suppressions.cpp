// Text drawing loads fontconfig, which keeps a few bytes of its parsed configuration for the
// life of the process; the leak checker passes over that library.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
