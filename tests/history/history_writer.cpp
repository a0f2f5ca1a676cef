// Writes full sessions into a chip history until it is killed, saying on
// stdout after each one that it is kept: the history test kills it half-way
// through a write. With "fuse" after the file, the store takes its folder
// for a FUSE file system and writes through a rollback journal.
#include "history/history_store.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && std::strcmp(argv[2], "fuse") == 0)) {
        return 64;
    }
    QCoreApplication app(argc, argv);
    tallybird::FileSystemProbe fileSystemOf;
    if (argc == 3) {
        fileSystemOf = [](const std::filesystem::path&) { return tallybird::FileSystemKind::Fuse; };
    }
    tallybird::HistoryStore store(argv[1], fileSystemOf);
    for (int n = 1;; ++n) {
        tallybird::SessionRecord session;
        session.started = 1765350000 + n;
        session.ended = session.started + 1;
        session.scanner = "126590";
        session.end = "orderly end";
        for (int i = 0; i < 3100; ++i) {
            session.reads.push_back(
                {"985" + std::to_string(100000000000LL + n * 10000 + i), true, i % 7 == 0});
        }
        if (!store.Append(session)) {
            std::fprintf(stderr, "%s\n", store.Error().c_str());
            return 1;
        }
        std::printf("%d\n", n);
        std::fflush(stdout);
    }
}
