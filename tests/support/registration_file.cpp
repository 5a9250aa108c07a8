#include "registration_file.h"

#include <errno.h>
#include <sys/stat.h>

#include "file_bytes.h"

const char kCableVendor[] = "Tactrix Inc.";
const char kCableName[] = "OpenPort 2.0 J2534 ISO/CAN/VPW/PWM";

std::string RegistrationJson(const char *vendor, const char *name, const std::string &library) {
    return std::string("{\"NAME\": \"") + name + "\", \"VENDOR\": \"" + vendor +
           "\", \"FUNCTION_LIB\": \"" + library + "\"}\n";
}

int WriteRegistration(const char *home, const char *fileName, const std::string &library) {
    std::string folder = std::string(home) + "/.passthru";
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        return -1;
    }
    std::string path = folder + "/" + fileName;
    return WriteWholeFile(path.c_str(), RegistrationJson(kCableVendor, kCableName, library));
}
