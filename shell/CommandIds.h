#pragma once

// The command ids live in the one command table.
#include "services/CommandTable.h"
