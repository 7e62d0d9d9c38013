// The same checks, read by a C++98 compiler.
#include "public_headers.c"
