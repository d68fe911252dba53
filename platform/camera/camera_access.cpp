/*
 * Tries to open each video node in turn and stops at the first success, so one usable camera
 * outweighs any number of refusals.
 */
#include "platform/camera/camera_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace orvane {

bool cameraAccessDenied(const std::filesystem::path& devices) {
    namespace fs = std::filesystem;
    bool refused = false;
    std::error_code ec;
    // A directory that cannot be listed sets ec, which ends the loop without throwing.
    for (fs::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("video", 0) != 0) continue;
        int fd;
        do {
            // O_NONBLOCK keeps the probe from waiting on a device.
            fd = ::open(it->path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        } while (fd == -1 && errno == EINTR);
        if (fd >= 0) {
            ::close(fd);
            return false;
        }
        if (errno == EACCES || errno == EPERM) refused = true;
    }
    return refused;
}

}  // namespace orvane
