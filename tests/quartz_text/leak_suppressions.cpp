// fontconfig 2.14 loses a few bytes while it parses its configuration (FcInit alone shows it),
// and nothing of ours can give them back: the leak checker is told to pass over them.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
