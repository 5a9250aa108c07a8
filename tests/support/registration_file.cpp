#include "registration_file.h"

#include <errno.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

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
    // The library's path may hold any byte a file name may; the library
    // escapes what JSON needs escaped. Bytes that are not UTF-8 cannot be
    // written as JSON at all: -1 then, as for a file that cannot be written.
    nlohmann::json record = {
        {"NAME", kCableName}, {"VENDOR", kCableVendor}, {"FUNCTION_LIB", library}, {"CAN", true}};
    std::string text = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::ignore);
    nlohmann::json back = nlohmann::json::parse(text, nullptr, false);
    if (back.is_discarded() || back["FUNCTION_LIB"] != library) {
        return -1;
    }
    std::string path = folder + "/" + fileName;
    return WriteWholeFile(path.c_str(), text + "\n");
}
