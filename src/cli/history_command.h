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

// `tallybird-cli seen CHIP...`: for each chip, given in any format the
// History window's search takes, one line: the chip as given, how many
// reads the history holds of it, the first and the last time, the scanner
// and the desk of the last read (`-` for each when it was never read).
// Exit 0; 1 when the history could not be read.
int RunSeen(const CommandLine& line, std::ostream& out, std::ostream& err);

} // namespace tallybird::cli
