#pragma once

#include "cli/command_line.h"

#include <iosfwd>

namespace tallybird::cli {

// `tallybird-cli history [--since DATE] [--until DATE] [--csv FILE]
// [--xlsx FILE]`: every chip read in the sessions that started between the
// two local days (both included). Without a file option one line per read on
// stdout; a spreadsheet goes on into further sheets past the row limit of
// one. Exit 0 only when every read was written; 1 when the history could
// not be read or a file not written; 64 usage error.
int RunHistory(const CommandLine& line, std::ostream& out, std::ostream& err);

} // namespace tallybird::cli
