#pragma once

#include <filesystem>

namespace tallybird {

// The folder that holds the registration record and the per-scanner files:
// `dataHome`/Tallybird. When it does not exist yet it is created, and an
// older installation that kept its files beside the program (the
// installation folder holds TBLREG.tbf) has every *.tbf file copied in; this
// happens only on the run that creates the folder. With no `dataHome` the
// folder is `installFolder`/Tallybird, neither tested nor created. The
// folder is created 0700, and an existing one is made private
// (TightenDataFolder). Failures to create or copy are not reported: the
// program goes on.
std::filesystem::path ResolveDataFolder(const std::filesystem::path& dataHome,
                                        const std::filesystem::path& installFolder);

// Makes the data folder and the files in it private, whatever the umask made
// them: the folder 0700, every regular file directly in it 0600 (the
// registration record holds the owner's name and address, the history every
// chip read, and SQLite creates the history and its companion files with the
// umask's mode). Permissions are only taken away, never given, so what the
// owner made read-only stays so. Symbolic links and what they point to are
// left alone. The front ends call it at start-up (ResolveDataFolder does)
// and after each session. False when something could not be made private
// (the reason is logged).
bool TightenDataFolder(const std::filesystem::path& folder);

// $XDG_DATA_HOME (default ~/.local/share; a relative value is ignored).
std::filesystem::path DefaultDataHome();

// The folder of the running executable.
std::filesystem::path InstallFolder();

} // namespace tallybird
