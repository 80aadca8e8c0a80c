#include "storagefs/vfs.h"

using namespace storagefs;

vfs_driver_ops vfs_drivers[kDriverSlots];

namespace {

int slot_with_probe(decltype(vfs_driver_ops::probe) probe) {
    for (int slot = 0; slot < kDriverSlots; ++slot) {
        if (vfs_drivers[slot].probe == probe) {
            return slot;
        }
    }
    return kNoDriver;
}

}  // namespace

int vfs_register_driver(const vfs_driver_ops* table) {
    if (const int known = slot_with_probe(table->probe); known != kNoDriver) {
        return known;
    }
    const int slot = slot_with_probe(nullptr);
    if (slot != kNoDriver) {
        vfs_drivers[slot] = *table;
    }
    return slot;
}

vfs_status vfs_unregister_driver(const vfs_driver_ops* table) {
    for (vfs_driver_ops& slot : vfs_drivers) {
        if (slot == *table) {
            slot.probe = nullptr;
            return kOk;
        }
    }
    return kOtherFailure;
}
