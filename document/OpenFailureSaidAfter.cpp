#include "document/OpenFailureSaidAfter.h"

namespace
{
// Opens nest (a drop opens each of its files): the outermost route says.
thread_local int t_depth = 0;
}

OpenFailureSaidAfter::OpenFailureSaidAfter()
{
    ++t_depth;
}

OpenFailureSaidAfter::~OpenFailureSaidAfter()
{
    --t_depth;
}

bool OpenFailureSaidAfter::Active()
{
    return t_depth > 0;
}
