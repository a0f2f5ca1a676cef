#pragma once

// What the simulated scanner holds when it starts: the list memory (a raw
// file, records given one by one, made-up records), the scan log and the
// organisation texts, all from the command line.
#include "scanner_model.h"
#include "scanner_options.h"

#include <string>

namespace tallybird::sim {

// Loads the options' contents into the model. Returns an error text, or
// empty when everything was loaded; a --list-file that cannot be read is an
// error, never an empty list.
std::string LoadScannerContents(const ScannerOptions& options, ScannerModel& model);

} // namespace tallybird::sim
