// Placeholder so that the module target exists before its first source lands.
extern "C" __attribute__((visibility("default"))) void REALPluginMain(void *) {}
