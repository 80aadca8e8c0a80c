#pragma once

// How a mount reads past what a device that died in the middle of a write can leave: a field of
// the tables that holds bytes of both its old and its new value, or a change that stopped half
// way. The tables are mended in memory only; the volume is left as it is, and the first change of
// a mended place writes it anew.

#include "storagefs/mft1/mount.h"

namespace storagefs {

// Leaves the directory table such that the links from the root reach each entry in use at most
// once, and never a free one or one out of the table; the cluster table such that no two files
// share a cluster, no chain loops or leaves the volume, and every cluster that a chain reaches is
// taken; and no file larger than its chain. Sets `fs.repaired` when it changed anything, and gives
// kOutOfMemory when there is no room for its work.
vfs_status repair_tables(mft1_fs& fs);

}  // namespace storagefs
