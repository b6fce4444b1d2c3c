/*
 * Forwards the backup folder and each backup save, unchanged, to the shared device store's own
 * root and keeper.
 */
#include "hall/Backup.h"

namespace vantor {

std::string DefaultBackupRoot() { return DefaultDevicesRoot(); }

KeptFile KeepBackup(const std::string& root, const std::string& serial, const std::string& port,
                    const std::string& what, std::string_view extension, std::string_view bytes) {
    return KeepDeviceBackup(root, serial, port, what, extension, bytes);
}

} // namespace vantor
