// Shared between util/files.cpp and each system's files.cpp; not for the layers above.
#pragma once

#include <filesystem>

#include "util/files.h"

namespace qel::util {

// Asks the test hook whether a save may go on at this step (true when no hook is set).
bool StepAllowed(SaveStep step, const std::filesystem::path& target);

}  // namespace qel::util
