// The restore flow of the install job: putting the player's original data file back from its
// backup.
#pragma once

#include "engine/job_parts.h"

namespace vm::engine {

void run_restore(const StateRef& state, const JobInputs& inputs, const ProjectInfo* project,
                 const TempDir& temp);

}  // namespace vm::engine
