// replace.h - putting a new database in the place of the old one, and
// cleaning up after builds that were killed.
//
// A database is several files (document and reference files, per member an
// index, an access list, sort files and an INI file, and retrieve.ini), so
// renaming them one by one cannot be atomic. The builder therefore:
//  1. writes every file under a temporary name "<file>.tmp<pid>" and syncs it
//     to disk;
//  2. writes a commit record "<name>.commit.tmp<pid>" listing the renames
//     and ending with the line "end", and syncs it and the folder: from here
//     on the new database is complete on disk;
//  3. removes the old members' INI files, so that no reader can open the
//     old description over files that are about to change;
//  4. renames the data files, then retrieve.ini, then the INI files (each
//     INI file last: a member opens only when all its files are new);
//  5. removes the commit record.
// A build killed before step 2 leaves the old database as it was; killed
// after it, the database is refused (no INI file) until the next build in
// the folder finishes the renames from the commit record. Either way a
// reader never gets old and new files together.
#ifndef RT_BUILD_REPLACE_H
#define RT_BUILD_REPLACE_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace rt::build {

// One file of the new database: its temporary and its final path, both in
// the output folder.
struct Replacement {
    std::string tmp, final;
};

// Steps 2 to 5 for the closed and synced files of this build; `name` names
// the commit record. onRecorded runs once the commit record is on disk: from
// then on the temporary files must stay (the commit record owns them).
// Throws Fail on an error (the old database then stays or, once the commit
// record is written, the next build in the folder finishes the renames).
void ReplaceDatabase(const std::string &dir, const std::string &name, const std::vector<Replacement> &files,
                     const std::function<void()> &onRecorded);

// Looks in `dir` for files of builds whose process no longer runs: the
// renames of a complete commit record are finished, every other leftover
// temporary file ("<file>.tmp<pid>" of a file the builder writes) is removed.
// Files of running builds (this one included) are left alone. Returns how
// many files were renamed or removed; throws Fail when the renames of a
// complete commit record cannot be finished (building on would let them
// replace this build's files later).
int SweepLeftovers(const std::string &dir);

// Syncs a file or folder to disk; false (errno set) when that fails.
bool SyncPath(const std::string &path);

}  // namespace rt::build

#endif  // RT_BUILD_REPLACE_H
