// A loadable module without the host entry point: the host must refuse it with a clear message.
extern "C" __attribute__((visibility("default"))) int NotThePluginEntry(void) { return 1; }
