// One run of the library: start-up on the portals given, one query (or one
// centre-code resolution), shutdown. Returns the exit status.
#pragma once

#include "library.h"
#include "query_args.h"

namespace quroquery {

int runSession(const Library& lib, const Options& o);

}  // namespace quroquery
