// The start-up the runner subtracts from the C workloads: a process linked like them, loading
// cairo, drawing nothing.
#include <cairo.h>

int main(void) { return cairo_version() > 0 ? 0 : 1; }
